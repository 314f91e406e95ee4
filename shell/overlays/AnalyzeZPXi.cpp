#include "AnalyzeZPXi.h"

#include "plugindb/ZPXiInfo.h"
#include "shell/EditorMainWindow.h"
#include "ui/ShellDefinitions.h"
#include "widgets/IdleButtonFace.h"

#include <QApplication>
#include <QPixmap>
#include <QRect>
#include <QTimer>
#include <QTimerEvent>

namespace {

// Lets the overlay be painted before the scan's preparation, which runs on
// the interface thread.
constexpr int StartDelayMs = 100;

// The background's close box place, where the other overlays on such a
// background have their close button, and that button's picture.
const QRect ClosePlace(68, 95, 15, 15);
const QString ClosePicture = QStringLiteral(":/images/qv_nsw_close.png");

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
    // A running scan cannot be closed, so the form has no close box; its
    // place shows one greyed rather than an empty dark box.
    new IdleButtonFace(this, ClosePlace, QPixmap(ClosePicture));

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
