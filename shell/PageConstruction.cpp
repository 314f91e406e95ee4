// The pages' constructors that take the main window: the window is the host
// of both pages. They live with the window, so that the pages need not know
// the shell above them.
#include "EditorMainWindow.h"

#include "pages/EditorLibrary.h"
#include "pages/EditorTemplate.h"

EditorTemplate::EditorTemplate(EditorMainWindow* mainWindow) : EditorTemplate(static_cast<PageHost*>(mainWindow)) {}

EditorLibrary::EditorLibrary(EditorMainWindow* mainWindow) : EditorLibrary(static_cast<PageHost*>(mainWindow)) {}
