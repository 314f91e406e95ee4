// The editor program.
#include "EditorStartUp.h"

int main(int argc, char** argv)
{
    return runEditor(argc, argv);
}
