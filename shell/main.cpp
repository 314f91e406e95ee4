// The editor's entry point. For now it sets up the application and the one
// memory API and ends; the main window comes later.
#include "RemoteMemAPI.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    RemoteMemAPI api;
    return 0;
}
