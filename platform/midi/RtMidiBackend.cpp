#include "RtMidiBackend.h"

#include "SysCalls.h"

#include <RtMidi.h>

#include <QString>

#include <atomic>
#include <cstdlib>
#include <map>

namespace pmidi {

namespace {

const char kOwnPrefix[] = "Corvane MIDI";

// Collects RtMidi's errors for one object instead of letting it print or throw.
struct ErrorFlag {
    std::atomic<bool> failed{false};
    static void callback(RtMidiError::Type type, const std::string& text, void* user)
    {
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
            psys::outputDebugString(QStringLiteral("MIDI: ") + QString::fromStdString(text));
            return;
        }
        static_cast<ErrorFlag*>(user)->failed = true;
        psys::outputDebugString(QStringLiteral("MIDI error: ") + QString::fromStdString(text));
    }
};

RtMidi::Api toRtApi(RtMidiBackend::Api api)
{
    switch (api) {
    case RtMidiBackend::Api::Alsa: return RtMidi::LINUX_ALSA;
    case RtMidiBackend::Api::Jack: return RtMidi::UNIX_JACK;
    default: return RtMidi::RTMIDI_DUMMY;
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

template <typename Port>
std::vector<std::string> rawNames(Port& port, ErrorFlag& errors)
{
    std::vector<std::string> names;
    try {
        const unsigned count = port.getPortCount();
        for (unsigned i = 0; i < count; ++i)
            names.push_back(port.getPortName(i));
    } catch (const RtMidiError& e) {
        psys::outputDebugString(QStringLiteral("MIDI error: ") + QString::fromStdString(e.getMessage()));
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

class RtInDevice : public InDevice {
public:
    RtInDevice(InCallback callback, uintptr_t instance) : InDevice(callback, instance) {}
    ~RtInDevice() override { detachSource(); }

    Result open(RtMidi::Api api, unsigned index)
    {
        try {
            m_in = std::make_unique<RtMidiIn>(api, std::string(kOwnPrefix) + " In", 1000);
            m_in->setErrorCallback(&ErrorFlag::callback, &m_errors);
            // SysEx and Active Sensing are what the keyboard talks with.
            m_in->ignoreTypes(false, true, false);
            const long raw = rawIndexOf(rawNames(*m_in, m_errors), index);
            if (raw < 0)
                return kErrBadDevice;
            m_in->setCallback(&RtInDevice::onMessage, this);
            m_in->openPort(unsigned(raw), "in");
            if (!m_in->isPortOpen() || m_errors.failed)
                return kErrRefused;
        } catch (const RtMidiError& e) {
            psys::outputDebugString(QStringLiteral("MIDI error: ") + QString::fromStdString(e.getMessage()));
            return kErrRefused;
        }
        notifyOpened();
        return kOk;
    }

protected:
    void detachSource() override
    {
        if (!m_in)
            return;
        try {
            m_in->closePort();
        } catch (const RtMidiError&) {
        }
        m_in.reset();  // joins RtMidi's thread (or leaves the JACK graph)
    }

private:
    static void onMessage(double, std::vector<unsigned char>* message, void* user)
    {
        if (message && !message->empty())
            static_cast<RtInDevice*>(user)->receiveBytes(message->data(), message->size());
    }

    ErrorFlag m_errors;
    std::unique_ptr<RtMidiIn> m_in;
};

class RtOutDevice : public OutDevice {
public:
    RtOutDevice(OutCallback callback, uintptr_t instance) : OutDevice(callback, instance) {}
    ~RtOutDevice() override { detachSink(); }

    Result open(RtMidi::Api api, unsigned index)
    {
        try {
            m_out = std::make_unique<RtMidiOut>(api, std::string(kOwnPrefix) + " Out");
            m_out->setErrorCallback(&ErrorFlag::callback, &m_errors);
            const long raw = rawIndexOf(rawNames(*m_out, m_errors), index);
            if (raw < 0)
                return kErrBadDevice;
            m_out->openPort(unsigned(raw), "out");
            if (!m_out->isPortOpen() || m_errors.failed)
                return kErrRefused;
        } catch (const RtMidiError& e) {
            psys::outputDebugString(QStringLiteral("MIDI error: ") + QString::fromStdString(e.getMessage()));
            return kErrRefused;
        }
        notifyOpened();
        return kOk;
    }

protected:
    Result sendShort(const uint8_t* bytes, size_t count) override { return send(bytes, count); }
    Result sendLong(const uint8_t* bytes, size_t count) override { return send(bytes, count); }

    void detachSink() override
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        if (!m_out)
            return;
        try {
            m_out->closePort();
        } catch (const RtMidiError&) {
        }
        m_out.reset();
    }

private:
    Result send(const uint8_t* bytes, size_t count)
    {
        std::lock_guard<std::mutex> lock(m_sendMutex);
        if (!m_out)
            return kErrInvalidHandle;
        m_errors.failed = false;
        try {
            m_out->sendMessage(bytes, count);
        } catch (const RtMidiError& e) {
            psys::outputDebugString(QStringLiteral("MIDI error: ") + QString::fromStdString(e.getMessage()));
            return kErrGeneric;
        }
        return m_errors.failed ? kErrGeneric : kOk;
    }

    ErrorFlag m_errors;
    std::mutex m_sendMutex;
    std::unique_ptr<RtMidiOut> m_out;
};

ErrorFlag g_listerErrors;

} // namespace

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

const char* RtMidiBackend::ownClientPrefix() { return kOwnPrefix; }

const char* RtMidiBackend::apiName(Api api)
{
    switch (api) {
    case Api::Alsa: return "alsa";
    case Api::Jack: return "jack";
    default: return "none";
    }
}

void RtMidiBackend::choose(const std::string& forcedApi)
{
    std::vector<Api> order;
    if (forcedApi == "alsa")
        order = {Api::Alsa};
    else if (forcedApi == "jack")
        order = {Api::Jack};
    else
        order = {Api::Alsa, Api::Jack};

    for (Api candidate : order) {
        const RtMidi::Api rtApi = toRtApi(candidate);
        if (!compiled(rtApi))
            continue;
        try {
            auto in = std::make_unique<RtMidiIn>(rtApi, std::string(kOwnPrefix) + " List");
            in->setErrorCallback(&ErrorFlag::callback, &g_listerErrors);
            auto out = std::make_unique<RtMidiOut>(rtApi, std::string(kOwnPrefix) + " List");
            out->setErrorCallback(&ErrorFlag::callback, &g_listerErrors);
            m_inLister = std::move(in);
            m_outLister = std::move(out);
            m_api = candidate;
            return;
        } catch (const RtMidiError& e) {
            psys::outputDebugString(QStringLiteral("MIDI: %1 not available: %2")
                                        .arg(QLatin1String(apiName(candidate)),
                                             QString::fromStdString(e.getMessage())));
        }
    }
    m_api = Api::None;
}

std::vector<std::pair<unsigned, std::string>> RtMidiBackend::presentNames(const std::vector<std::string>& rawNames)
{
    std::vector<std::pair<unsigned, std::string>> result;
    std::map<std::string, int> perClient;
    for (unsigned i = 0; i < rawNames.size(); ++i) {
        const std::string& raw = rawNames[i];
        const std::string client = raw.substr(0, raw.find(':'));
        if (client.empty() || client.compare(0, sizeof(kOwnPrefix) - 1, kOwnPrefix) == 0)
            continue;
        const int n = ++perClient[client];
        result.emplace_back(i, client + "-" + std::to_string(n));
    }
    return result;
}

std::vector<std::string> RtMidiBackend::inputNames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    if (!m_inLister)
        return names;
    for (auto& entry : presentNames(rawNames(*m_inLister, g_listerErrors)))
        names.push_back(std::move(entry.second));
    return names;
}

std::vector<std::string> RtMidiBackend::outputNames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    if (!m_outLister)
        return names;
    for (auto& entry : presentNames(rawNames(*m_outLister, g_listerErrors)))
        names.push_back(std::move(entry.second));
    return names;
}

Result RtMidiBackend::openInput(unsigned index, InCallback callback, uintptr_t instance, InDevice** device)
{
    *device = nullptr;
    if (m_api == Api::None)
        return kErrBadDevice;
    auto in = std::make_unique<RtInDevice>(callback, instance);
    const Result result = in->open(toRtApi(m_api), index);
    if (result != kOk)
        return result;
    *device = in.release();
    return kOk;
}

Result RtMidiBackend::openOutput(unsigned index, OutCallback callback, uintptr_t instance, OutDevice** device)
{
    *device = nullptr;
    if (m_api == Api::None)
        return kErrBadDevice;
    auto out = std::make_unique<RtOutDevice>(callback, instance);
    const Result result = out->open(toRtApi(m_api), index);
    if (result != kOk)
        return result;
    *device = out.release();
    return kOk;
}

} // namespace pmidi
