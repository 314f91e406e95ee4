// The editor's start-up as the program runs it (its own runEditor, settings,
// lock and all), reporting once the main window has been painted for the
// first time, and quitting then (FirstPaint.h).
#include "FirstPaint.h"
#include "shell/EditorMainWindow.h"
#include "shell/EditorStartUp.h"

int main(int argc, char** argv)
{
    const int code = runEditor(argc, argv, [](EditorMainWindow* window) { new firstpaint::Reporter(window); });
    firstpaint::reportPeakMemory();
    return code;
}
