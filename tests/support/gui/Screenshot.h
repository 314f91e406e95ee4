#pragma once

#include <QString>

class QWidget;

namespace guitest {

// The program's own look (its style around the platform style, and its
// pixel-font mapping), installed once per test process the way the editor
// installs it at start-up. Fixtures call it before they build the editor's
// forms, whose fonts are converted as they are built.
void useProgramLook();

// Writes the widget as <build>/artefacts/<name>.png for review by eye,
// drawn with the program's look (installed first when a fixture has not
// done so). False when the picture could not be written.
bool saveScreenshot(QWidget* widget, const QString& name);

} // namespace guitest
