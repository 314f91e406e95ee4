#include "AnalyzeZPXi.h"

#include "plugindb/ZPXiInfo.h"
#include "shell/EditorMainWindow.h"
#include "ui/ShellDefinitions.h"

#include <QApplication>
#include <QTimer>
#include <QTimerEvent>

namespace {

// Lets the overlay be painted before the scan's preparation, which runs on
// the interface thread.
constexpr int StartDelayMs = 100;

} // namespace

void AnalyzeZPXiThread::run()
{
    pluginInfo->scan();
}

AnalyzeZPXi::AnalyzeZPXi(EditorMainWindow* window, const QString& daw)
    : EditorOverlap(window), worker(nullptr), dawName(daw)
{
    setupUi(this);
    adoptForm();
    txtMessage->setText(ScanOverlayDefinitions::ScanningTitle);

    ZPXiInfo* info = mainWindow->zpxiInfo();
    connect(info, &ZPXiInfo::analyzingZPXi, this, &AnalyzeZPXi::analyze);
    worker = new AnalyzeZPXiThread(info);
    connect(worker, &QThread::finished, this, &AnalyzeZPXi::finish);
    beginBusy();
}

AnalyzeZPXi::~AnalyzeZPXi()
{
    // Deleting a thread that still runs ends the program.
    worker->wait();
    delete worker;
    if (stripe.isRunning())
        QApplication::restoreOverrideCursor();
}

void AnalyzeZPXi::showEvent(QShowEvent* event)
{
    EditorOverlap::showEvent(event);
    QTimer::singleShot(StartDelayMs, this, &AnalyzeZPXi::start);
}

void AnalyzeZPXi::start()
{
    if (worker->isRunning())
        return;
    mainWindow->zpxiInfo()->prepareScan(dawName);
    worker->start(QThread::LowestPriority);
    stripe.start(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void AnalyzeZPXi::analyze(const QString& fileName)
{
    txtAnalyzeFile->setText(fileName.isEmpty() ? QString() : QStringLiteral("[File: ") + fileName + QLatin1Char(']'));
}

void AnalyzeZPXi::finish()
{
    QApplication::restoreOverrideCursor();
    stripe.stop();
    mainWindow->zpxiInfo()->finishScan();
    emit finished();
    endBusy();
    close();
}

void AnalyzeZPXi::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == stripe.timerId())
        stripe.tick(lblAnimation);
}
