#pragma once
// One JACK client holding several MIDI input and output ports, for test
// peers that stand in for a multi-port MIDI device (a keyboard with five
// port pairs). Input messages reach a handler on an ordinary thread; output
// messages are queued and written in the next process cycles, in order.

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace jackpeer {

class JackMultiPortClient {
public:
    // input: 0-based input port index; message: the bytes of one MIDI event.
    using Handler = std::function<void(int input, const std::vector<uint8_t>& message)>;

    JackMultiPortClient() = default;
    ~JackMultiPortClient();
    JackMultiPortClient(const JackMultiPortClient&) = delete;
    JackMultiPortClient& operator=(const JackMultiPortClient&) = delete;

    // Opens the client under exactly `clientName` (waiting up to nameWaitMs
    // while another client holds that name) with ports "<inPrefix>-1".. and
    // "<outPrefix>-1".., and activates it. The handler must be set before.
    bool open(const std::string& clientName, int inputs, int outputs, int nameWaitMs, std::string* error,
              const std::string& inPrefix = "in", const std::string& outPrefix = "out");
    void close();

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // Queues one message on an output (0-based); false when it does not fit.
    bool send(int output, const uint8_t* bytes, size_t count);
    bool send(int output, const std::vector<uint8_t>& bytes) { return send(output, bytes.data(), bytes.size()); }
    // Waits until every queued message has been written to JACK.
    bool waitSent(int timeoutMs);
    bool isConnected(bool output, int index) const;
    bool waitConnected(bool output, int index, int timeoutMs);

    std::string clientName() const;
    // Input events that found the reader's queue full.
    uint64_t lostInput() const { return m_lostInput.load(); }
    std::string portName(bool output, int index) const;
    jack_client_t* client() const { return m_client; }

private:
    static int processCallback(jack_nframes_t frames, void* self);
    int process(jack_nframes_t frames);
    void readerLoop();

    jack_client_t* m_client = nullptr;
    std::vector<jack_port_t*> m_inputs;
    std::vector<jack_port_t*> m_outputs;
    std::vector<jack_ringbuffer_t*> m_outQueues;
    jack_ringbuffer_t* m_inQueue = nullptr;
    sem_t m_inReady;
    bool m_semaphore = false;
    std::atomic<bool> m_stop {false};
    std::atomic<uint64_t> m_queued {0};
    std::atomic<uint64_t> m_written {0};
    std::atomic<uint64_t> m_lostInput {0};
    std::thread m_reader;
    Handler m_handler;
};

} // namespace jackpeer
