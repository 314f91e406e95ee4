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
    m_pluginInfo->scan();
}

AnalyzeZPXi::AnalyzeZPXi(EditorMainWindow* window, const QString& daw)
    : EditorOverlap(window)
    , m_worker(nullptr)
    , m_dawName(daw)
{
    setupUi(this);
    adoptForm();
    txtMessage->setText(ScanOverlayDefinitions::ScanningTitle);

    ZPXiInfo* info = m_mainWindow->zpxiInfo();
    connect(info, &ZPXiInfo::analyzingZPXi, this, &AnalyzeZPXi::analyze);
    m_worker = new AnalyzeZPXiThread(info);
    connect(m_worker, &QThread::finished, this, &AnalyzeZPXi::finish);
    beginBusy();
}

AnalyzeZPXi::~AnalyzeZPXi()
{
    // Deleting a thread that still runs ends the program.
    m_worker->wait();
    delete m_worker;
    if (m_stripe.isRunning())
        QApplication::restoreOverrideCursor();
}

void AnalyzeZPXi::showEvent(QShowEvent* event)
{
    EditorOverlap::showEvent(event);
    QTimer::singleShot(StartDelayMs, this, &AnalyzeZPXi::start);
}

void AnalyzeZPXi::start()
{
    if (m_worker->isRunning())
        return;
    m_mainWindow->zpxiInfo()->prepareScan(m_dawName);
    m_worker->start(QThread::LowestPriority);
    m_stripe.start(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void AnalyzeZPXi::analyze(const QString& fileName)
{
    txtAnalyzeFile->setText(fileName.isEmpty() ? QString() : QStringLiteral("[File: ") + fileName + QLatin1Char(']'));
}

void AnalyzeZPXi::finish()
{
    QApplication::restoreOverrideCursor();
    m_stripe.stop();
    m_mainWindow->zpxiInfo()->finishScan();
    emit finished();
    endBusy();
    close();
}

void AnalyzeZPXi::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_stripe.timerId())
        m_stripe.tick(lblAnimation);
}
