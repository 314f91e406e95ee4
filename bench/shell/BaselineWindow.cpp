// The yardstick for the editor's start-up: the least a Qt program does to
// put a window of the editor's size on the screen with one compiled-in
// background picture (the main window's own, from the same picture
// collection). It reports its first paint the way the start-up probe does
// (FirstPaint.h).
#include "FirstPaint.h"

#include <QApplication>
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

} // namespace

int main(int argc, char** argv)
{
    int code = 0;
    {
        QApplication application(argc, argv);
        BackgroundWindow window;
        new firstpaint::Reporter(&window);
        window.show();
        code = application.exec();
    }
    firstpaint::reportPeakMemory();
    return code;
}
