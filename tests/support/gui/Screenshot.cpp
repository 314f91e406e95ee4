#include "tests/support/gui/Screenshot.h"

#include "ui/InterfaceUtilities.h"
#include "widgets/CorvaneStyle.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

namespace guitest {

void useProgramLook()
{
    // The style wraps the style of the moment: a second one would wrap the first.
    if (!qobject_cast<CorvaneStyle*>(QApplication::style()))
        installEditorLook();
}

bool saveScreenshot(QWidget* widget, const QString& name)
{
    useProgramLook();
    const QString folder = QStringLiteral(CORVANE_ARTEFACTS_DIR);
    QDir().mkpath(folder);
    // Paint what is pending (a popup just opened, a page just switched).
    QApplication::processEvents();
    return widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace guitest
