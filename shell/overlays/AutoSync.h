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

    bool isSendMode() const { return sendMode; }
    bool isEditOnly() const { return editOnly; }
    bool hasFailed() const { return failed; }
    bool isTransferring() const { return timeoutTimer != 0; }
    int chosenPortIndex() const { return portIndex; }
    // Time-outs of a receive and of a send, in milliseconds.
    void setTimeOuts(int receiveMs, int sendMs);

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

    void startReceive();
    void startSend(bool editOnlySend);
    void showStartButtons();
    void finishTransfer();
    void stopEditWatch();

    bool sendMode;
    int portIndex = 0;
    QStringList portNames;
    bool failed = false;
    bool receiving = false;
    bool sending = false;
    bool editOnly;
    ActivityStripe stripe;
    int timeoutTimer = 0;
    int receiveTimeoutMs = 60000;
    int sendTimeoutMs = 100000;
    CSimpleNotifier* fileEditNotifier = nullptr;
    // During a receive of the keyboard's edit templates: what the keyboard
    // changes meanwhile in the edit buffer, so that it survives the copy of
    // the received templates over the edit buffer.
    std::shared_ptr<KeyboardEditWatch> editWatch;
    QMetaObject::Connection editWatchConnection;
};
