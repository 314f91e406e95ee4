// The editor's entry point. For now it sets up the application and the one
// memory API and ends; the main window comes later.
#include "device/KeyboardLink.h"
#include "memory/RemoteMemAPI.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    RemoteMemAPI api;
    installDeviceLink(api);
    return 0;
}
