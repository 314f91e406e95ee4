/*
 * Builds the keyboard's messages byte by byte and plays its side of the conversation against a
 * memory API. The bulk builders share one finishing step, so a dump is a list of complete messages
 * ready for the reply port. The answerer listens on the editor's output port, sorts what it hears
 * by the command nibble and replies through the keyboard's input port. The fixture creates the
 * ports before the API, and its sent-message helpers count from a mark that moves with each
 * forgetSent.
 */
#include "tests/device/protocol/ProtocolTestSupport.h"

#include "platform/midi/SysCalls.h"

#include <sstream>

namespace prototest {

std::vector<uint8_t> bytes(const std::string& hex)
{
    std::vector<uint8_t> out;
    std::istringstream in(hex);
    std::string token;
    // Tokens are split at white space; one that is not hex makes stoul throw, and a value above FF
    // is cut to its low byte.
    while (in >> token)
        out.push_back(uint8_t(std::stoul(token, nullptr, 16)));
    return out;
}

uint8_t checksum(const std::vector<uint8_t>& fromMaker)
{
    unsigned sum = 0;
    for (size_t i = 4; i < fromMaker.size(); ++i)
        sum += fromMaker[i] & 0x7F;
    // The outer modulo turns 128 into 0 when the sum is a multiple of 128. Example: address 0E,
    // code 60, template 0 sum to 110, so the result is 18 (0x12).
    return uint8_t((128 - sum % 128) % 128);
}

std::vector<uint8_t> field(const std::string& text, size_t width)
{
    std::vector<uint8_t> out(width, ' ');
    for (size_t i = 0; i < width && i < text.size(); ++i)
        out[i] = uint8_t(text[i]);
    return out;
}

namespace keyboard {

namespace {
std::vector<uint8_t> finishBulk(std::vector<uint8_t> fromMaker)
{
    // The checksum comes first: it counts from index 4 of a message that has neither F0 nor F7
    // yet.
    fromMaker.push_back(checksum(fromMaker));
    fromMaker.push_back(0xF7);
    fromMaker.insert(fromMaker.begin(), 0xF0);
    return fromMaker;
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}
} // namespace

std::vector<uint8_t> bulkFrame(uint8_t address, uint8_t memoryCode, uint8_t templ)
{
    return finishBulk({0x7D, 0x00, 0x7F, 0x19, 0x00, 0x00, address, memoryCode, templ});
}

std::vector<uint8_t> commonBlock(const std::string& name, const std::string& instrument, uint8_t controlType)
{
    // 0x1B is 27, the number of data bytes appended below: 13 + 12 + 1 + 1. Change a field width
    // and this must follow.
    std::vector<uint8_t> message {0x7D, 0x00, 0x7F, 0x19, 0x00, 0x1B, 0x01, 0x00, 0x00};
    append(message, field(name, 13));
    append(message, field(instrument, 12));
    message.push_back(controlType);
    message.push_back(0x00);
    return finishBulk(message);
}

std::vector<uint8_t> knobBlock(int knob, const std::string& remote, const std::string& display, uint8_t cc,
                               uint8_t format)
{
    // Here the length is 0x1A, 26 = 9 + 15 + 1 + 1, and knob 11 gets address 0x1B.
    std::vector<uint8_t> message {0x7D, 0x00, 0x7F, 0x19, 0x00, 0x1A, 0x01, uint8_t(0x10 + knob), 0x00};
    append(message, field(remote, 9));
    append(message, field(display, 15));
    message.push_back(cc);
    message.push_back(format);
    return finishBulk(message);
}

std::vector<uint8_t> parameterChange(uint8_t mid, uint8_t low, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> message {0xF0, 0x7D, 0x10, 0x7F, 0x19, 0x01, mid, low};
    append(message, data);
    message.push_back(0xF7);
    return message;
}

std::vector<uint8_t> acknowledge()
{
    return {0xF0, 0x7D, 0x60, 0x02, 0xF7};
}

std::vector<std::vector<uint8_t>> bulk(uint8_t memoryCode, uint8_t templ, const std::string& name, uint8_t ccBase)
{
    std::vector<std::vector<uint8_t>> messages;
    messages.push_back(bulkFrame(0x0E, memoryCode, templ));
    messages.push_back(commonBlock(name, "Synth", 1));
    // The remote id has to fill exactly nine characters, hence the single digit from knob % 10;
    // knobs 10 and 11 repeat the ids of 0 and 1.
    for (int knob = 0; knob < 12; ++knob)
        messages.push_back(knobBlock(knob, "1000000a" + std::to_string(knob % 10), "K" + std::to_string(knob),
                                     uint8_t((ccBase + knob) & 0x7F), uint8_t(knob % 2)));
    messages.push_back(bulkFrame(0x0F, memoryCode, templ));
    return messages;
}

} // namespace keyboard

Answerer::Answerer(pmidi::VirtualOutputPort& toKeyboard, pmidi::VirtualInputPort& fromKeyboard)
    : m_out(toKeyboard)
    , m_in(fromKeyboard)
{
    m_out.setListener([this](const pmidi::SentMessage& message) { heard(message); });
}

Answerer::~Answerer()
{
    // The listener holds a pointer to this object, so it must be gone before the object is.
    m_out.setListener(nullptr);
}

std::string Answerer::templateName(uint8_t memoryCode, int templ)
{
    return (memoryCode == 0x60 ? "Stored " : "Edit ") + std::to_string(templ);
}

void Answerer::heard(const pmidi::SentMessage& message)
{
    const std::vector<uint8_t>& b = message.bytes;
    if (b.size() < 9 || b[0] != 0xF0 || b[1] != 0x7D)
        return;
    const int command = b[2] >> 4;
    if (command == 0 && b.size() >= 12 && b[7] == 0x0F) {
        // Bulk ends count from 1 and include the dropped one, so the default m_drop of 0 never
        // matches.
        const int n = ++m_bulkEnds;
        if (n != m_drop.load()) {
            ++m_acknowledges;
            m_in.sendSysEx(keyboard::acknowledge());
        }
    } else if (command == 2 && m_dumps.load()) {
        // A request has the code in byte 6 and the template in byte 7. The cc base is the template
        // number, plus one for the odd code 6F, so the two halves carry different values.
        for (const auto& reply : keyboard::bulk(b[6], b[7], templateName(b[6], b[7]), uint8_t(b[7] + (b[6] & 1))))
            m_in.sendSysEx(reply);
    } else if (command == 3 && m_dumps.load()) {
        m_in.sendSysEx(keyboard::parameterChange(b[6], 0x00, {uint8_t(b[6] == 0x20 ? 7 : 1)}));
    }
}

DebugLines::DebugLines()
{
    psys::setDebugStringSink([this](const QString& line) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines << line;
    });
}

DebugLines::~DebugLines()
{
    psys::setDebugStringSink(nullptr);
}

QStringList DebugLines::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

SignalCounts::SignalCounts(RemoteMemAPI& api)
{
    // Direct connections count on the emitting thread, before the emit returns; that is why the
    // counters are atomic.
    QObject::connect(
        &api, &RemoteMemAPI::completeBulkTransmit, &m_context, [this] { ++transmitted; }, Qt::DirectConnection);
    QObject::connect(
        &api, &RemoteMemAPI::completeBulkReceive, &m_context, [this] { ++received; }, Qt::DirectConnection);
    QObject::connect(
        &api, &RemoteMemAPI::notifiedCurrentTemplateNumber, &m_context, [this] { ++templateNotified; },
        Qt::DirectConnection);
}

KeyboardTest::KeyboardTest()
{
    for (int n = 0; n < 5; ++n) {
        const std::string name = "Varelo TK37/TK52-" + std::to_string(n + 1);
        keyboardIn[n] = midi->addInput(name);
        keyboardOut[n] = midi->addOutput(name);
    }
    memory = std::make_unique<RemoteMemAPI>();
    installDeviceLink(*memory);
    memtest::setUpEditorAreas(*memory);
}

KeyboardTest::~KeyboardTest()
{
    memory.reset();
}

int portId(const QStringList& entries, const QString& name)
{
    // An entry reads "id;name", so "3;Keys-5" gives 3 for "Keys-5". An unknown name gives 0.
    for (const QString& entry : entries)
        if (entry.section(';', 1) == name)
            return entry.section(';', 0, 0).toInt();
    return 0;
}

bool openKeyboardPorts(RemoteMemAPI& api, const QString& name)
{
    const QStringList inputs = api.inputPortNames();
    const QStringList outputs = api.outputPortNames();
    return api.openPorts(portId(inputs, name + "-1"), portId(inputs, name + "-5"), portId(outputs, name + "-5"));
}

bool KeyboardTest::openKeyboard()
{
    return openKeyboardPorts(api());
}

void KeyboardTest::goOnline()
{
    // A failed assertion leaves this helper only; the calling test runs on.
    ASSERT_TRUE(openKeyboard());
    api().setOnline(1);
}

void KeyboardTest::fromKeyboard(const std::vector<uint8_t>& message)
{
    ASSERT_TRUE(replyPort->sendSysEx(message));
}

void KeyboardTest::forgetSent()
{
    // The port's count is taken to run on across clearSent, so the mark is what makes sentCount
    // start from 0 again.
    m_forgotten = toKeyboard->sentCount();
    toKeyboard->clearSent();
}

bool KeyboardTest::sendsExactly(size_t count)
{
    if (!waitForSent(count, 10000))
        return false;
    // The wait is met as soon as the count is reached; the pause gives a surplus message time to
    // show up.
    settle(100);
    return sentCount() == count;
}

std::vector<std::string> KeyboardTest::sent() const
{
    std::vector<std::string> lines;
    for (const pmidi::SentMessage& message : toKeyboard->sent())
        lines.push_back(devicetest::hex(message.bytes));
    return lines;
}

} // namespace prototest
