// The yardstick for the editor's start-up: the least a Qt program does to
// put a window of the editor's size on the screen with one compiled-in
// background picture (the main window's own, from the same picture
// collection). It reports its first paint the way the start-up probe does
// (FirstPaint.h).
//
// With "--text" the window also shows one label and one text field in the
// face and size the editor's small text is drawn in: the least a program
// pays to draw any text at all (the font configuration, the font database
// and one font face loaded and shaped), which the plain yardstick does not.
#include "FirstPaint.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace {

class BackgroundWindow : public QWidget {
public:
    BackgroundWindow() : m_background(QStringLiteral(":/images/tk_bak_1.png"))
    {
        setFixedSize(470, 465);
        setWindowFlags(Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_background);
    }

private:
    QPixmap m_background;
};

// The face the editor maps its small pixel fonts to when the system has it
// or Wine's copy is installed, else the system's sans face; at the editor's
// size, without antialiasing.
QFont smallTextFont()
{
    const QString tahomaFile = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    if (!QFontDatabase().families().contains(QStringLiteral("Tahoma")) && QFile::exists(tahomaFile))
        QFontDatabase::addApplicationFont(tahomaFile);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(9);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void addText(QWidget* window)
{
    const QFont font = smallTextFont();
    auto* label = new QLabel(QStringLiteral("Template No:01"), window);
    label->setFont(font);
    label->setGeometry(10, 10, 120, 13);
    auto* field = new QLineEdit(QStringLiteral("Reverb Send"), window);
    field->setFont(font);
    field->setFrame(false);
    field->setGeometry(10, 30, 120, 13);
}

} // namespace

int main(int argc, char** argv)
{
    int code = 0;
    {
        QApplication application(argc, argv);
        BackgroundWindow window;
        if (QCoreApplication::arguments().contains(QStringLiteral("--text")))
            addText(&window);
        new firstpaint::Reporter(&window);
        window.show();
        code = application.exec();
    }
    firstpaint::reportPeakMemory();
    return code;
}
