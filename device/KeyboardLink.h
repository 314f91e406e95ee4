#pragma once
// The memory API's real keyboard link: the MIDI output dispatcher with the
// keyboard's ports, the SysEx encoder on the output port and the decoder and
// connection watcher on the input ports.
//
// The encoder and the receivers are created and deleted on the GUI thread.
// Their pointers are set and cleared under the API lock, but ports are
// opened and closed without it: closing (or releasing after a failed open)
// waits for the input push threads to end, and such a thread may itself be
// waiting for the API lock.

#include "memory/DeviceLink.h"

#include <memory>

class ComuController;
class ConnectionWatcher;
class MessageDecoder;
class MessageEncoder;
class RemoteMemAPI;

class KeyboardLink : public DeviceLink {
public:
    explicit KeyboardLink(RemoteMemAPI& memoryApi);
    // Closes the ports first.
    ~KeyboardLink() override;

    bool openInputPorts(int watcherPort, int decoderPort) override;
    bool openOutputPort(int outputPort) override;
    void closePorts() override;
    bool hasOutput() const override { return m_encoder != nullptr; }
    bool hasInputs() const override { return m_decoder != nullptr; }
    QStringList inputPortNames() const override;
    QStringList outputPortNames() const override;
    bool portsGone() const override;

    bool sendValue(const MemAddress& address, int value) override;
    bool sendText(const MemAddress& address, const QString& text) override;
    bool sendTemplate(int area, int templ) override;
    bool sendKnob(int area, int templ, int knob) override;
    bool sendTemplateItems(int area, int templ) override;
    bool resendTemplateIfQueued(int area, int templ) override;
    bool sendAll(bool editOnly) override;
    bool requestAll(bool withEditBuffer) override;
    bool sendStoreCommand() override;
    bool sendEmptyBulk() override;
    bool flush(bool* queueWasEmpty) override;
    void clearQueue() override;
    AwaitedAnswer awaitedAnswer() const override;
    bool takeAnswer(const AwaitedAnswer& answer, bool* queueWasEmpty, bool* flushed) override;

    void notePendingAcknowledge() override;
    void noteExpectedBulk() override;
    void resetPendingAcknowledges() override;
    void resetExpectedBulks() override;
    void forgetAwaitedAnswers(int acknowledges, int bulks) override;

    ComuController* dispatcher() const { return m_dispatcher.get(); }
    MessageEncoder* encoder() const { return m_encoder; }
    MessageDecoder* decoder() const { return m_decoder; }
    ConnectionWatcher* watcher() const { return m_watcher; }

private:
    RemoteMemAPI& m_memoryApi;
    std::unique_ptr<ComuController> m_dispatcher;
    MessageEncoder* m_encoder = nullptr;
    int m_outputPort = 0;
    MessageDecoder* m_decoder = nullptr;
    ConnectionWatcher* m_watcher = nullptr;
};

// Installs the keyboard link on the memory API (closing the ports of the
// link it had) and returns it; the API owns it. A program that talks to the
// keyboard calls this once, on the GUI thread, after building the API.
KeyboardLink& installDeviceLink(RemoteMemAPI& memoryApi);
