#pragma once

#include "EditorOverlap.h"

#include "ui_AnalyzeZPXi.h"

#include <QThread>

class ZPXiInfo;

// Runs the plug-in database's scan, at the lowest priority, for as long as
// the scan takes.
class AnalyzeZPXiThread : public QThread {
public:
    explicit AnalyzeZPXiThread(ZPXiInfo* info) : m_pluginInfo(info) {}

protected:
    void run() override;

private:
    ZPXiInfo* m_pluginInfo;
};

// Shows the progress of a plug-in scan for one host DAW: a fixed message, the
// file being examined and the moving stripe. It cannot be closed while the
// scan runs; at the end the database stores its results, the pages are told
// and the overlay closes.
class AnalyzeZPXi : public EditorOverlap, public Ui::AnalyzeZPXi {
    Q_OBJECT

public:
    AnalyzeZPXi(EditorMainWindow* mainWindow, const QString& dawName);
    // Waits for a scan that still runs before its worker goes.
    ~AnalyzeZPXi() override;

    bool isScanning() const { return m_worker->isRunning(); }

signals:
    void finished();

public slots:
    void start();
    void finish();
    void analyze(const QString& fileName);

protected:
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AnalyzeZPXiThread* m_worker;
    QString m_dawName;
    ActivityStripe m_stripe;
};
