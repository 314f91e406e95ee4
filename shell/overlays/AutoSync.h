#pragma once

#include "EditorOverlap.h"

#include "ui_AutoSync.h"

#include <QStringList>

#include <memory>

class CSimpleNotifier;

// Brings the editor's memory and the keyboard into agreement: receives the
// keyboard's templates (areas 2 and 3, then copied into areas 1 and 0), or
// sends the editor's templates, receiving the keyboard's content first when
// this run has not received it yet. Shows the chosen port with a pull-down,
// Start, a moving stripe while the transfer runs, and the error picture with
// Retry after a failure or a time-out.
class AutoSync : public EditorOverlap, public Ui::AutoSync {
    Q_OBJECT

public:
    AutoSync(EditorMainWindow* mainWindow, bool sendMode, bool editOnly);
    ~AutoSync() override;

    // Starts unless the last transfer failed: a failure screen is never
    // restarted automatically.
    void startUnlessFailed();
    // Cancels the running transfer at the memory API and shows the failure
    // screen.
    void abortTransfer();

    bool isSendMode() const { return m_sendMode; }
    bool isEditOnly() const { return m_editOnly; }
    bool hasFailed() const { return m_failed; }
    bool isTransferring() const { return m_timeoutTimer != 0; }
    int chosenPortIndex() const { return m_portIndex; }
    // Time-outs of a receive and of a send, in milliseconds.
    void setTimeOuts(int receiveMs, int sendMs);
    // The stored templates the editor holds came from a keyboard that is no
    // longer the chosen one: a send leaves the stored templates of the
    // keyboard it goes to as they are.
    void sendEditTemplatesOnly();

public slots:
    void start();
    void bulkReceived();
    void bulkSended();
    void popupMidiPort();
    bool close();
    void emulateStartPressing();
    void emulateClosePressing();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    class KeyboardEditWatch;

    // The chosen keyboard's ports could not be opened for a start: the
    // port error shows at once over the failure screen.
    void reportPortsNotOpened();
    void startReceive();
    void startSend(bool editOnlySend);
    void showStartButtons();
    void finishTransfer();
    void stopEditWatch();

    bool m_sendMode;
    int m_portIndex = 0;
    QStringList m_portNames;
    bool m_failed = false;
    bool m_receiving = false;
    bool m_sending = false;
    bool m_editOnly;
    ActivityStripe m_stripe;
    int m_timeoutTimer = 0;
    int m_receiveTimeoutMs = 60000;
    int m_sendTimeoutMs = 100000;
    CSimpleNotifier* m_fileEditNotifier = nullptr;
    // During a receive of the keyboard's edit templates: what the keyboard
    // changes meanwhile in the edit buffer, so that it survives the copy of
    // the received templates over the edit buffer.
    std::shared_ptr<KeyboardEditWatch> m_editWatch;
    QMetaObject::Connection m_editWatchConnection;
};
