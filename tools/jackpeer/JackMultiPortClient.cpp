/*
 * Runs a JACK client whose realtime callback exchanges data with ordinary threads through
 * lock-free ring buffers. Incoming events go from process() through one shared queue to the reader
 * thread, which calls the handler; outgoing messages go from send() through one queue per output
 * to process(). Each record carries its length in front of the bytes, which keeps message
 * boundaries. open() sets up queues, ports and reader before the callback can run, and close()
 * stops the callback, then the reader, and only then frees the queues.
 */
#include "JackMultiPortClient.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstring>

namespace jackpeer {

namespace {

constexpr size_t OutQueueBytes = 1 << 20;
constexpr size_t InQueueBytes = 1 << 20;

using Clock = std::chrono::steady_clock;

// Polls every 2 ms. The predicate is tested once more at the deadline, so a change during the last
// sleep counts and a timeout of 0 still tests it.
bool waitFor(const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (Clock::now() >= deadline)
            return predicate();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

JackMultiPortClient::~JackMultiPortClient()
{
    close();
}

bool JackMultiPortClient::open(const std::string& clientName, int inputs, int outputs, int nameWaitMs,
                               std::string* error, const std::string& inPrefix, const std::string& outPrefix)
{
    close();
    const auto deadline = Clock::now() + std::chrono::milliseconds(nameWaitMs);
    for (;;) {
        jack_status_t status = jack_status_t(0);
        // JackUseExactName makes the call fail on a taken name instead of picking a variant of it,
        // and JackNoStartServer keeps it from launching a server.
        m_client = jack_client_open(clientName.c_str(), jack_options_t(JackNoStartServer | JackUseExactName), &status);
        if (m_client)
            break;
        // Only a taken name is worth waiting for; other failures end at once. The deadline is
        // tested after the attempt, so there is at least one: with nameWaitMs 250 the tries fall
        // at about 0, 100, 200 and 300 ms.
        if (!(status & JackNameNotUnique) || Clock::now() >= deadline) {
            if (error)
                *error = (status & JackNameNotUnique) ? "client name stays taken" : "no JACK server";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    sem_init(&m_inReady, 0, 0);
    m_semaphore = true;
    m_inQueue = jack_ringbuffer_create(InQueueBytes);
    for (int i = 0; i < inputs; ++i) {
        const std::string name = inPrefix + "-" + std::to_string(i + 1);
        m_inputs.push_back(jack_port_register(m_client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0));
    }
    for (int i = 0; i < outputs; ++i) {
        const std::string name = outPrefix + "-" + std::to_string(i + 1);
        m_outputs.push_back(jack_port_register(m_client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
        m_outQueues.push_back(jack_ringbuffer_create(OutQueueBytes));
    }
    // A null port must not reach process(), so both lists are checked before activation.
    for (jack_port_t* port : m_inputs)
        if (!port) {
            if (error)
                *error = "cannot register a port";
            close();
            return false;
        }
    for (jack_port_t* port : m_outputs)
        if (!port) {
            if (error)
                *error = "cannot register a port";
            close();
            return false;
        }

    m_stop = false;
    // The reader runs before activation, so the first events already have a consumer. Once the
    // client is active, the port lists and queues must stay as they are, since process() reads
    // them without a lock.
    m_reader = std::thread([this] { readerLoop(); });
    jack_set_process_callback(m_client, &JackMultiPortClient::processCallback, this);
    if (jack_activate(m_client) != 0) {
        if (error)
            *error = "cannot activate the client";
        close();
        return false;
    }
    return true;
}

// Each resource is checked before its release, so this also cleans up after a half-finished open()
// and may be called twice. Messages still queued are dropped.
void JackMultiPortClient::close()
{
    if (m_client) {
        jack_deactivate(m_client);
        jack_client_close(m_client);
        m_client = nullptr;
    }
    if (m_reader.joinable()) {
        // The reader sleeps in sem_wait(), so the flag is set first and the post then wakes it to
        // see it.
        m_stop = true;
        sem_post(&m_inReady);
        m_reader.join();
    }
    for (jack_ringbuffer_t* queue : m_outQueues)
        jack_ringbuffer_free(queue);
    m_outQueues.clear();
    if (m_inQueue) {
        jack_ringbuffer_free(m_inQueue);
        m_inQueue = nullptr;
    }
    if (m_semaphore) {
        sem_destroy(&m_inReady);
        m_semaphore = false;
    }
    m_inputs.clear();
    m_outputs.clear();
}

// A message is queued whole or not at all: 3 bytes need 4 + 3 = 7 free. The ring buffer allows a
// single writer, so calls for the same output must not overlap.
bool JackMultiPortClient::send(int output, const uint8_t* bytes, size_t count)
{
    if (output < 0 || output >= int(m_outQueues.size()) || count == 0)
        return false;
    jack_ringbuffer_t* queue = m_outQueues[size_t(output)];
    const uint32_t length = uint32_t(count);
    if (jack_ringbuffer_write_space(queue) < sizeof length + count)
        return false;
    // Counted before the data goes in, so waitSent() does not take a message that is still being
    // queued as done.
    ++m_queued;
    jack_ringbuffer_write(queue, reinterpret_cast<const char*>(&length), sizeof length);
    jack_ringbuffer_write(queue, reinterpret_cast<const char*>(bytes), count);
    return true;
}

bool JackMultiPortClient::waitSent(int timeoutMs)
{
    return waitFor([this] { return m_written.load() >= m_queued.load(); }, timeoutMs);
}

bool JackMultiPortClient::isConnected(bool output, int index) const
{
    const std::vector<jack_port_t*>& ports = output ? m_outputs : m_inputs;
    if (index < 0 || index >= int(ports.size()))
        return false;
    return jack_port_connected(ports[size_t(index)]) > 0;
}

bool JackMultiPortClient::waitConnected(bool output, int index, int timeoutMs)
{
    return waitFor([&] { return isConnected(output, index); }, timeoutMs);
}

std::string JackMultiPortClient::clientName() const
{
    return m_client ? jack_get_client_name(m_client) : std::string();
}

std::string JackMultiPortClient::portName(bool output, int index) const
{
    const std::vector<jack_port_t*>& ports = output ? m_outputs : m_inputs;
    if (index < 0 || index >= int(ports.size()))
        return std::string();
    return jack_port_name(ports[size_t(index)]);
}

int JackMultiPortClient::processCallback(jack_nframes_t frames, void* self)
{
    return static_cast<JackMultiPortClient*>(self)->process(frames);
}

int JackMultiPortClient::process(jack_nframes_t frames)
{
    // Input: copy every event into the reader's queue (never block here).
    for (size_t i = 0; i < m_inputs.size(); ++i) {
        void* buffer = jack_port_get_buffer(m_inputs[i], frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        for (jack_nframes_t e = 0; e < count; ++e) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, e) != 0)
                continue;
            const uint32_t header[2] = {uint32_t(i), uint32_t(event.size)};
            // An event that does not fit is dropped as a whole and counted. A 3-byte event needs 8
            // + 3 = 11 bytes.
            if (jack_ringbuffer_write_space(m_inQueue) < sizeof header + event.size) {
                ++m_lostInput;
                continue;
            }
            jack_ringbuffer_write(m_inQueue, reinterpret_cast<const char*>(header), sizeof header);
            jack_ringbuffer_write(m_inQueue, reinterpret_cast<const char*>(event.buffer), event.size);
            // Posted after both writes, so that one post stands for one complete record.
            sem_post(&m_inReady);
        }
    }

    // Output: as many queued messages as the port buffer takes, in order.
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        void* buffer = jack_port_get_buffer(m_outputs[i], frames);
        jack_midi_clear_buffer(buffer);
        jack_ringbuffer_t* queue = m_outQueues[i];
        for (;;) {
            uint32_t length = 0;
            if (jack_ringbuffer_read_space(queue) < sizeof length)
                break;
            // Peeked, not read, so that a message which does not fit stays in the queue together
            // with its length.
            jack_ringbuffer_peek(queue, reinterpret_cast<char*>(&length), sizeof length);
            if (length > jack_midi_max_event_size(buffer))
                break; // the rest waits for the next cycle
            jack_midi_data_t* target = jack_midi_event_reserve(buffer, 0, length);
            if (!target)
                break;
            jack_ringbuffer_read_advance(queue, sizeof length);
            jack_ringbuffer_read(queue, reinterpret_cast<char*>(target), length);
            ++m_written;
        }
    }
    return 0;
}

void JackMultiPortClient::readerLoop()
{
    std::vector<uint8_t> message;
    for (;;) {
        sem_wait(&m_inReady);
        // Tested before the queue, so records not yet delivered when the client closes are
        // skipped.
        if (m_stop)
            return;
        uint32_t header[2];
        if (jack_ringbuffer_read_space(m_inQueue) < sizeof header)
            continue;
        jack_ringbuffer_read(m_inQueue, reinterpret_cast<char*>(header), sizeof header);
        message.resize(header[1]);
        jack_ringbuffer_read(m_inQueue, reinterpret_cast<char*>(message.data()), header[1]);
        if (m_handler)
            m_handler(int(header[0]), message);
    }
}

} // namespace jackpeer
