#pragma once
// What the memory API needs of the keyboard link: its ports, the sends that
// turn memory into SysEx, the flush of the send queue and the decoder's
// counters of awaited answers. The memory owns this interface; the real link
// (device/) implements it and is installed by whoever builds the program, so
// the memory never depends on the device code.
//
// The memory API holds the conditions (online, transmission on, an output
// present) and its own rules (pending store and empty bulk of a send-all,
// the sent template numbers); a link only carries out what it is asked.
// Every call but the port calls and clearQueue comes under the API lock.

#include <QString>
#include <QStringList>

class MemAddress;

// What a packet the keyboard was sent still waits for: nothing, the
// acknowledge of a template's bulk, or the dump of one template (memory code
// 60 for the stored templates, 6F for the edit buffer). It doubles as the
// description of an answer the keyboard gave.
struct AwaitedAnswer {
    enum Kind { Nothing, Acknowledge, Dump };
    Kind kind = Nothing;
    int memoryCode = 0;
    int templ = -1;

    static AwaitedAnswer acknowledge() { return {Acknowledge, 0, -1}; }
    static AwaitedAnswer dump(int memoryCode, int templ) { return {Dump, memoryCode, templ}; }
    bool isNothing() const { return kind == Nothing; }
    bool operator==(const AwaitedAnswer& other) const
    {
        return kind == other.kind && memoryCode == other.memoryCode && templ == other.templ;
    }
    bool operator!=(const AwaitedAnswer& other) const { return !(*this == other); }
};

class DeviceLink {
public:
    virtual ~DeviceLink() = default;

    // --- Ports (GUI thread) ----------------------------------------------

    // Opens the watcher's and the decoder's input ports; on failure nothing
    // stays open. Called only while no input is open.
    virtual bool openInputPorts(int watcherPort, int decoderPort) = 0;
    // Opens the output port; called only while no output is open.
    virtual bool openOutputPort(int outputPort) = 0;
    // Closes every port; doing so with nothing open does nothing.
    virtual void closePorts() = 0;
    // The output (encoder) / the inputs (decoder and watcher) are open.
    virtual bool hasOutput() const = 0;
    virtual bool hasInputs() const = 0;
    // "index;name" per system MIDI port.
    virtual QStringList inputPortNames() const = 0;
    virtual QStringList outputPortNames() const = 0;
    // An open port's device went away (the keyboard was switched off or
    // unplugged, its program stopped): nothing arrives or leaves through it
    // any more, also when a device of the same name is back. The ports must
    // be closed and opened anew.
    virtual bool portsGone() const { return false; }

    // --- Sends (only while the output is open) -----------------------------

    // A live edit, queued and flushed.
    virtual bool sendValue(const MemAddress& address, int value) = 0;
    virtual bool sendText(const MemAddress& address, const QString& text) = 0;
    virtual bool sendTemplate(int area, int templ) = 0;
    virtual bool sendKnob(int area, int templ, int knob) = 0;
    virtual bool sendTemplateItems(int area, int templ) = 0;
    // Queues the template's bulk once more (filled from the memory when it
    // is sent) when a bulk of it is queued or awaits its acknowledge; false
    // otherwise (nothing queued).
    virtual bool resendTemplateIfQueued(int area, int templ) = 0;
    virtual bool sendAll(bool editOnly) = 0;
    virtual bool requestAll(bool withEditBuffer) = 0;
    virtual bool sendStoreCommand() = 0;
    // The empty bulk, queued and flushed.
    virtual bool sendEmptyBulk() = 0;
    // Sends queued packets until one waits for an answer; sends nothing
    // while a packet sent earlier still waits for its answer.
    virtual bool flush(bool* queueWasEmpty) = 0;
    // Drops every queued packet, and the wait for the answer to the one sent
    // last (an answer that comes later is taken for nobody's).
    virtual void clearQueue() = 0;
    // What the packet sent last still waits for (nothing when it was
    // answered, or waits for nothing).
    virtual AwaitedAnswer awaitedAnswer() const = 0;
    // The keyboard gave this answer. When it is the one awaited, the wait
    // ends, the queue is flushed (queueWasEmpty and flushed as the flush
    // reports them) and the result is true. Any other answer answers nothing:
    // false, and nothing is sent.
    virtual bool takeAnswer(const AwaitedAnswer& answer, bool* queueWasEmpty, bool* flushed) = 0;

    // --- Awaited answers (only while the inputs are open) ------------------

    virtual void notePendingAcknowledge() = 0;
    virtual void noteExpectedBulk() = 0;
    virtual void resetPendingAcknowledges() = 0;
    virtual void resetExpectedBulks() = 0;
    virtual void forgetAwaitedAnswers(int acknowledges, int bulks) = 0;
};

// The link of an API no keyboard link was installed on: no ports, and every
// open and send is refused.
class NullDeviceLink : public DeviceLink {
public:
    bool openInputPorts(int, int) override { return false; }
    bool openOutputPort(int) override { return false; }
    void closePorts() override {}
    bool hasOutput() const override { return false; }
    bool hasInputs() const override { return false; }
    QStringList inputPortNames() const override { return {}; }
    QStringList outputPortNames() const override { return {}; }
    bool sendValue(const MemAddress&, int) override { return false; }
    bool sendText(const MemAddress&, const QString&) override { return false; }
    bool sendTemplate(int, int) override { return false; }
    bool sendKnob(int, int, int) override { return false; }
    bool sendTemplateItems(int, int) override { return false; }
    bool resendTemplateIfQueued(int, int) override { return false; }
    bool sendAll(bool) override { return false; }
    bool requestAll(bool) override { return false; }
    bool sendStoreCommand() override { return false; }
    bool sendEmptyBulk() override { return false; }
    bool flush(bool*) override { return false; }
    void clearQueue() override {}
    AwaitedAnswer awaitedAnswer() const override { return {}; }
    bool takeAnswer(const AwaitedAnswer&, bool*, bool*) override { return false; }
    void notePendingAcknowledge() override {}
    void noteExpectedBulk() override {}
    void resetPendingAcknowledges() override {}
    void resetExpectedBulks() override {}
    void forgetAwaitedAnswers(int, int) override {}
};
