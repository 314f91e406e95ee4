#include "platform/midi/RtMidiBackend.h"

#include "platform/midi/SysCalls.h"

#include <RtMidi.h>
#include <jack/jack.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace pmidi {

// Looks at the connections of other clients' JACK ports through an inactive
// client of our own, opened on first use and opened again after the server
// went down.
class JackConnections {
public:
    ~JackConnections();
    // The port exists and one of the editor's own ports is connected to it.
    bool connectedToOwnPort(const std::string& portName);

private:
    static void onShutdown(void* self);
    void closeClient();

    std::mutex m_mutex;
    jack_client_t* m_client = nullptr;
    std::atomic<bool> m_serverGone {false};
};

namespace {

const char OwnPrefix[] = "Corvane MIDI";

// One line of the MIDI layer in the debug sink: "<source>: <text>".
void log(const char* source, const QString& text)
{
    psys::outputDebugString(QLatin1String(source) + QStringLiteral(": ") + text);
}

void log(const char* source, const std::string& text)
{
    log(source, QString::fromStdString(text));
}

void logError(const RtMidiError& error)
{
    log("MIDI error", error.getMessage());
}

// Collects RtMidi's errors for one object instead of letting it print or throw.
struct ErrorFlag {
    std::atomic<bool> failed {false};
    static void callback(RtMidiError::Type type, const std::string& text, void* user)
    {
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
            log("MIDI", text);
            return;
        }
        static_cast<ErrorFlag*>(user)->failed = true;
        log("MIDI error", text);
    }
};

RtMidi::Api toRtApi(RtMidiBackend::Api api)
{
    switch (api) {
    case RtMidiBackend::Api::Alsa:
        return RtMidi::LINUX_ALSA;
    case RtMidiBackend::Api::Jack:
        return RtMidi::UNIX_JACK;
    default:
        return RtMidi::RTMIDI_DUMMY;
    }
}

bool compiled(RtMidi::Api api)
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api a : apis)
        if (a == api)
            return true;
    return false;
}

template <typename Port> std::vector<std::string> rawNames(Port& port, ErrorFlag& errors)
{
    std::vector<std::string> names;
    try {
        const unsigned count = port.getPortCount();
        for (unsigned i = 0; i < count; ++i)
            names.push_back(port.getPortName(i));
    } catch (const RtMidiError& e) {
        logError(e);
        errors.failed = true;
        names.clear();
    }
    return names;
}

// Raw index of the presented device `index`, or -1.
long rawIndexOf(const std::vector<std::string>& raw, unsigned index)
{
    const auto presented = RtMidiBackend::presentNames(raw);
    return index < presented.size() ? long(presented[index].first) : -1;
}

// Connects an RtMidi object to the presented device `index`; the system's
// own name of the device goes to `rawName`.
template <typename Port>
Result connect(Port& port, unsigned index, ErrorFlag& errors, const char* portName, std::string* rawName)
{
    const std::vector<std::string> raw = rawNames(port, errors);
    const long rawIndex = rawIndexOf(raw, index);
    if (rawIndex < 0)
        return ErrBadDevice;
    *rawName = raw[size_t(rawIndex)];
    port.openPort(unsigned(rawIndex), portName);
    return (!port.isPortOpen() || errors.failed) ? ErrRefused : Ok;
}

// Creates an RtMidi object as one of our own clients, lets `setUp` prepare
// it and connects it to the presented device `index`.
template <typename Port, typename SetUp>
Result create(std::unique_ptr<Port>& port, RtMidi::Api api, const char* role, unsigned index, ErrorFlag& errors,
              std::string* rawName, SetUp setUp)
{
    try {
        port = std::make_unique<Port>(api, std::string(OwnPrefix) + " " + role);
        port->setErrorCallback(&ErrorFlag::callback, &errors);
        setUp(*port);
        return connect(*port, index, errors, role, rawName);
    } catch (const RtMidiError& e) {
        logError(e);
        return ErrRefused;
    }
}

// Whether the device an RtMidi object was connected to is still the one of
// that name. It must still be listed; on JACK a device that went and came
// back under the same name is a new port that nobody connected, so one of
// our own ports must also still be connected to it.
template <typename Port>
bool deviceStillThere(Port& port, const std::string& rawName, ErrorFlag& errors, JackConnections* connections)
{
    const std::vector<std::string> names = rawNames(port, errors);
    if (std::find(names.begin(), names.end(), rawName) == names.end())
        return false;
    return !connections || connections->connectedToOwnPort(rawName);
}

// Closes and deletes an RtMidi object; its thread (or JACK client) is gone
// when this returns.
template <typename Port> void disconnect(std::unique_ptr<Port>& port)
{
    if (!port)
        return;
    try {
        port->closePort();
    } catch (const RtMidiError&) {
    }
    port.reset();
}

class RtInDevice : public InDevice {
public:
    RtInDevice(InCallback callback, uintptr_t instance, std::shared_ptr<JackConnections> connections)
        : InDevice(callback, instance)
        , m_connections(std::move(connections))
    {
    }
    ~RtInDevice() override { detachSource(); }

    Result open(RtMidi::Api api, unsigned index)
    {
        const Result result = create(m_in, api, "In", index, m_errors, &m_rawName, [this](RtMidiIn& in) {
            // SysEx and Active Sensing are what the keyboard talks with.
            in.ignoreTypes(false, true, false);
            in.setCallback(&RtInDevice::onMessage, this);
        });
        if (result == Ok)
            notifyOpened();
        return result;
    }

    bool isGone() const override
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        return !m_in || !deviceStillThere(*m_in, m_rawName, m_errors, m_connections.get());
    }

protected:
    void detachSource() override
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        disconnect(m_in);
    }

private:
    static void onMessage(double, std::vector<unsigned char>* message, void* user)
    {
        if (message && !message->empty())
            static_cast<RtInDevice*>(user)->receiveBytes(message->data(), message->size());
    }

    mutable ErrorFlag m_errors;
    // Guards m_in between the close and the check of the device.
    mutable std::mutex m_portMutex;
    std::unique_ptr<RtMidiIn> m_in;
    std::string m_rawName;
    std::shared_ptr<JackConnections> m_connections;
};

class RtOutDevice : public OutDevice {
public:
    RtOutDevice(OutCallback callback, uintptr_t instance, std::shared_ptr<JackConnections> connections)
        : OutDevice(callback, instance)
        , m_connections(std::move(connections))
    {
    }
    ~RtOutDevice() override { detachSink(); }

    Result open(RtMidi::Api api, unsigned index)
    {
        const Result result = create(m_out, api, "Out", index, m_errors, &m_rawName, [](RtMidiOut&) {});
        if (result == Ok)
            notifyOpened();
        return result;
    }

    bool isGone() const override
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        return !m_out || !deviceStillThere(*m_out, m_rawName, m_errors, m_connections.get());
    }

protected:
    Result sendShort(const uint8_t* bytes, size_t count) override { return send(bytes, count); }
    Result sendLong(const uint8_t* bytes, size_t count) override { return send(bytes, count); }

    void detachSink() override
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        disconnect(m_out);
    }

private:
    Result send(const uint8_t* bytes, size_t count)
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        if (!m_out)
            return ErrInvalidHandle;
        m_errors.failed = false;
        try {
            m_out->sendMessage(bytes, count);
        } catch (const RtMidiError& e) {
            logError(e);
            return ErrGeneric;
        }
        return m_errors.failed ? ErrGeneric : Ok;
    }

    mutable ErrorFlag m_errors;
    mutable std::mutex m_sendMutex;
    std::unique_ptr<RtMidiOut> m_out;
    std::string m_rawName;
    std::shared_ptr<JackConnections> m_connections;
};

ErrorFlag g_listerErrors;

void jackMessage(const char* text)
{
    log("JACK", QString::fromLocal8Bit(text));
}

// libjack reports on standard error unless told otherwise.
void routeJackMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(&jackMessage);
        jack_set_info_function(&jackMessage);
    });
}

// A JACK client made while no server runs leaves RtMidi's buffers behind, so
// the server is asked for first.
bool jackServerRunning()
{
    jack_status_t status = jack_status_t(0);
    jack_client_t* probe = jack_client_open((std::string(OwnPrefix) + " Probe").c_str(), JackNoStartServer, &status);
    if (!probe)
        return false;
    jack_client_close(probe);
    return true;
}

} // namespace

// --- Connections of JACK ports -----------------------------------------------

JackConnections::~JackConnections()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    closeClient();
}

void JackConnections::onShutdown(void* self)
{
    static_cast<JackConnections*>(self)->m_serverGone = true;
}

void JackConnections::closeClient()
{
    if (m_client)
        jack_client_close(m_client);
    m_client = nullptr;
}

bool JackConnections::connectedToOwnPort(const std::string& portName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_serverGone.exchange(false))
        closeClient();
    if (!m_client) {
        // An inactive client of our own: it only reads the server's graph.
        jack_status_t status = jack_status_t(0);
        m_client = jack_client_open((std::string(OwnPrefix) + " Watch").c_str(), JackNoStartServer, &status);
        if (!m_client)
            return false;
        jack_on_shutdown(m_client, &JackConnections::onShutdown, this);
    }
    jack_port_t* port = jack_port_by_name(m_client, portName.c_str());
    if (!port)
        return false;
    const char** connected = jack_port_get_all_connections(m_client, port);
    bool ours = false;
    for (const char** name = connected; name && *name; ++name) {
        if (std::strncmp(*name, OwnPrefix, sizeof(OwnPrefix) - 1) == 0)
            ours = true;
    }
    if (connected)
        jack_free(connected);
    return ours;
}

RtMidiBackend::RtMidiBackend()
{
    const char* forced = std::getenv("CORVANE_MIDI_API");
    choose(forced ? std::string(forced) : std::string());
}

RtMidiBackend::RtMidiBackend(const std::string& forcedApi)
{
    choose(forcedApi);
}

RtMidiBackend::~RtMidiBackend() = default;

const char* RtMidiBackend::apiName(Api api)
{
    switch (api) {
    case Api::Alsa:
        return "alsa";
    case Api::Jack:
        return "jack";
    default:
        return "none";
    }
}

void RtMidiBackend::choose(const std::string& forcedApi)
{
    std::vector<Api> order;
    if (forcedApi == "alsa")
        order = {Api::Alsa};
    else if (forcedApi == "jack")
        order = {Api::Jack};
    else if (forcedApi == "none")
        order = {};
    else
        order = {Api::Alsa, Api::Jack};

    for (Api candidate : order) {
        const RtMidi::Api rtApi = toRtApi(candidate);
        if (!compiled(rtApi))
            continue;
        if (candidate == Api::Jack) {
            // JACK clients are made when a server is there to take them.
            routeJackMessages();
            m_api = candidate;
            m_jackConnections = std::make_shared<JackConnections>();
            return;
        }
        try {
            // Without a sequencer (no sound hardware) this throws.
            auto in = std::make_unique<RtMidiIn>(rtApi, std::string(OwnPrefix) + " List");
            in->setErrorCallback(&ErrorFlag::callback, &g_listerErrors);
            m_inLister = std::move(in);
            m_api = candidate;
            return;
        } catch (const RtMidiError& e) {
            log("MIDI",
                QStringLiteral("%1 not available: %2")
                    .arg(QLatin1String(apiName(candidate)), QString::fromStdString(e.getMessage())));
        }
    }
    m_api = Api::None;
}

bool RtMidiBackend::systemReachable() const
{
    return m_api == Api::Alsa || (m_api == Api::Jack && jackServerRunning());
}

std::vector<std::pair<unsigned, std::string>> RtMidiBackend::presentNames(const std::vector<std::string>& rawNames)
{
    std::vector<std::pair<unsigned, std::string>> result;
    std::map<std::string, int> perClient;
    for (unsigned i = 0; i < rawNames.size(); ++i) {
        const std::string& raw = rawNames[i];
        const std::string client = raw.substr(0, raw.find(':'));
        if (client.empty() || client.compare(0, sizeof(OwnPrefix) - 1, OwnPrefix) == 0)
            continue;
        const int n = ++perClient[client];
        result.emplace_back(i, client + "-" + std::to_string(n));
    }
    return result;
}

namespace {

template <typename Lister> std::unique_ptr<Lister> makeLister(RtMidiBackend::Api api)
{
    try {
        auto lister = std::make_unique<Lister>(toRtApi(api), std::string(OwnPrefix) + " List");
        lister->setErrorCallback(&ErrorFlag::callback, &g_listerErrors);
        return lister;
    } catch (const RtMidiError& e) {
        logError(e);
        return nullptr;
    }
}

template <typename Lister> std::vector<std::string> presentedNames(Lister* lister)
{
    std::vector<std::string> names;
    if (!lister)
        return names;
    for (auto& entry : RtMidiBackend::presentNames(rawNames(*lister, g_listerErrors)))
        names.push_back(std::move(entry.second));
    return names;
}

template <typename Device, typename Base, typename Callback>
Result openDevice(RtMidiBackend::Api api, bool reachable, unsigned index, Callback callback, uintptr_t instance,
                  std::shared_ptr<JackConnections> connections, Base** device)
{
    *device = nullptr;
    if (!reachable)
        return ErrBadDevice;
    auto opened = std::make_unique<Device>(callback, instance, std::move(connections));
    const Result result = opened->open(toRtApi(api), index);
    if (result != Ok)
        return result;
    *device = opened.release();
    return Ok;
}

} // namespace

std::vector<std::string> RtMidiBackend::inputNames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_inLister && systemReachable())
        m_inLister = makeLister<RtMidiIn>(m_api);
    return presentedNames(m_inLister.get());
}

std::vector<std::string> RtMidiBackend::outputNames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_outLister && systemReachable())
        m_outLister = makeLister<RtMidiOut>(m_api);
    return presentedNames(m_outLister.get());
}

Result RtMidiBackend::openInput(unsigned index, InCallback callback, uintptr_t instance, InDevice** device)
{
    return openDevice<RtInDevice>(m_api, systemReachable(), index, callback, instance, m_jackConnections, device);
}

Result RtMidiBackend::openOutput(unsigned index, OutCallback callback, uintptr_t instance, OutDevice** device)
{
    return openDevice<RtOutDevice>(m_api, systemReachable(), index, callback, instance, m_jackConnections, device);
}

} // namespace pmidi
