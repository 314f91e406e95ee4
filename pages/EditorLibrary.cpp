#include "EditorLibrary.h"

#include "EditorMainWindow.h"

#include <QPixmap>

EditorLibrary::EditorLibrary(EditorMainWindow* mainWindow)
    : CFrame(mainWindow), listTemplate(this)
{
    setObjectName(QStringLiteral("EditorLibrary"));
    setFixedSize(442, 402);
    setBackgroundPixmap(QPixmap(QStringLiteral(":/images/tk_bak_library.png")));
}

EditorLibrary::~EditorLibrary() = default;

void EditorLibrary::resetView() {}
void EditorLibrary::selectTemplateRow(int) {}
void EditorLibrary::refreshLists() {}

bool EditorLibrary::canImport() const { return false; }
bool EditorLibrary::canCopy() const { return false; }
bool EditorLibrary::canPaste() const { return false; }
bool EditorLibrary::canInitialize() const { return false; }
void EditorLibrary::copyToClipboard() {}
void EditorLibrary::pasteFromClipboard() {}
void EditorLibrary::setShortcutsEnabled(bool) {}

void EditorLibrary::importBank() {}
void EditorLibrary::initializeTemplate() {}
void EditorLibrary::resetStoredData(int) {}
void EditorLibrary::restoreHWBackup(int) {}
void EditorLibrary::resetFactorySet(int) {}
void EditorLibrary::updateDAW() {}
