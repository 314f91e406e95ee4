#pragma once
// A device link that records every call the memory API makes into it, in
// order, and answers as a keyboard link with working ports would (or, when
// told, refuses to open or to send). The memory tests install it on the API
// they test.

#include "memory/DeviceLink.h"

#include <QStringList>

#include <mutex>

class RemoteMemAPI;

namespace memtest {

class RecordingLink : public DeviceLink {
public:
    // Calls since the last clear, e.g. "value 0 7 3 1 = 64",
    // "text 0 7 13 -1 = Piano", "template 0 4", "knob 0 7 2", "store", "flush".
    QStringList& calls() { return m_calls; }
    void setOpenSucceeds(bool succeeds) { m_openSucceeds = succeeds; }
    // What the sends (not the opens) answer.
    void setSendsSucceed(bool succeed) { m_sendsSucceed = succeed; }

    bool openInputPorts(int watcherPort, int decoderPort) override;
    bool openOutputPort(int outputPort) override;
    void closePorts() override;
    bool hasOutput() const override { return m_output; }
    bool hasInputs() const override { return m_inputs; }
    QStringList inputPortNames() const override;
    QStringList outputPortNames() const override;

    bool sendValue(const MemAddress& address, int value) override;
    bool sendText(const MemAddress& address, const QString& text) override;
    bool sendTemplate(int area, int templ) override;
    bool sendKnob(int area, int templ, int knob) override;
    bool sendTemplateItems(int area, int templ) override;
    // Recorded as "resend 0 7"; answers as a link with no bulk queued.
    bool resendTemplateIfQueued(int area, int templ) override;
    bool sendAll(bool editOnly) override;
    bool requestAll(bool withEditBuffer) override;
    bool sendStoreCommand() override;
    bool sendEmptyBulk() override;
    bool flush(bool* queueWasEmpty) override;
    void clearQueue() override;
    // What it answers it awaits: nothing until told (awaitAnswer); a taken
    // answer ends the wait and is recorded as "answer acknowledge" or
    // "answer dump 60 12".
    void awaitAnswer(const AwaitedAnswer& answer);
    AwaitedAnswer awaitedAnswer() const override;
    bool takeAnswer(const AwaitedAnswer& answer, bool* queueWasEmpty, bool* flushed) override;

    void notePendingAcknowledge() override;
    void noteExpectedBulk() override;
    void resetPendingAcknowledges() override;
    void resetExpectedBulks() override;
    void forgetAwaitedAnswers(int acknowledges, int bulks) override;

private:
    bool record(const QString& call);

    // A standard mutex, which ThreadSanitizer sees (Qt's is invisible to it),
    // for the tests that call in from two threads.
    mutable std::mutex m_lock;
    QStringList m_calls;
    AwaitedAnswer m_awaited;
    bool m_openSucceeds = true;
    bool m_sendsSucceed = true;
    bool m_inputs = false;
    bool m_output = false;
};

// Installs a fresh recording link on the API; the API owns it.
RecordingLink& installRecordingLink(RemoteMemAPI& api);

} // namespace memtest
