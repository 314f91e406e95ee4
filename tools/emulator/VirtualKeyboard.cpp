/*
 * Connects the keyboard emulator to virtual MIDI ports. What the editor writes reaches receive()
 * through a listener on each m_fromEditor port, and the emulator's own messages leave through the
 * sender given to start(), which picks the port from m_toEditor. Both lists must be filled before
 * attach() runs. The listeners reach the keyboard only through the shared gate, so the destructor
 * can shut out late calls.
 */
#include "tools/emulator/VirtualKeyboard.h"

#include <utility>

namespace kbemu {

VirtualKeyboard::VirtualKeyboard(const std::shared_ptr<pmidi::VirtualMidiBackend>& backend, Options options)
    : KeyboardEmulator(std::move(options))
    , m_backend(backend)
{
    addDevices();
    attach();
}

void VirtualKeyboard::addDevices()
{
    m_toEditor.clear();
    m_fromEditor.clear();
    for (int port = 1; port <= PortCount; ++port)
        m_toEditor.push_back(m_backend->addInput(portName(port)));
    for (int port = 1; port <= PortCount; ++port)
        m_fromEditor.push_back(m_backend->addOutput(portName(port)));
}

bool VirtualKeyboard::vanish()
{
    if (!m_backend || m_gone)
        return false;
    stop();
    for (const auto& port : m_fromEditor)
        port->setListener(nullptr);
    for (const auto& port : m_toEditor)
        m_backend->removeInput(port);
    for (const auto& port : m_fromEditor)
        m_backend->removeOutput(port);
    // The lists keep the removed ports until comeBack() refills them, so toEditor() and
    // fromEditor() still return the old handles meanwhile.
    m_gone = true;
    return true;
}

bool VirtualKeyboard::comeBack()
{
    if (!m_backend || !m_gone)
        return false;
    addDevices();
    m_gone = false;
    attach();
    return true;
}

VirtualKeyboard::VirtualKeyboard(std::vector<std::shared_ptr<pmidi::VirtualInputPort>> toEditor,
                                 std::vector<std::shared_ptr<pmidi::VirtualOutputPort>> fromEditor, Options options)
    : KeyboardEmulator(std::move(options))
    , m_toEditor(std::move(toEditor))
    , m_fromEditor(std::move(fromEditor))
{
    // Short lists are filled up with null and longer ones cut, so indexing by port stays in range;
    // attach() and the sender skip null ports. m_backend stays null here, which makes vanish() and
    // comeBack() return false.
    m_toEditor.resize(PortCount);
    m_fromEditor.resize(PortCount);
    attach();
}

VirtualKeyboard::~VirtualKeyboard()
{
    // The sender uses m_toEditor, which is destroyed before the base class, so sending has to end
    // here.
    stop();
    for (const auto& port : m_fromEditor)
        if (port)
            port->setListener(nullptr);
    // A listener call that copied its function before it was removed waits
    // here until it is done, and finds no keyboard afterwards.
    std::lock_guard<std::mutex> lock(m_gate->mutex);
    m_gate->keyboard = nullptr;
}

void VirtualKeyboard::attach()
{
    m_gate->keyboard = this;
    for (int port = 1; port <= PortCount; ++port) {
        const auto& device = m_fromEditor[size_t(port - 1)];
        if (!device)
            continue;
        // The listener holds its own reference to the gate, so the mutex outlives the keyboard if
        // a call comes late.
        std::shared_ptr<Gate> gate = m_gate;
        device->setListener([gate, port](const pmidi::SentMessage& message) {
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (gate->keyboard)
                gate->keyboard->receive(port, message.bytes);
        });
    }
    start([this](int port, const Bytes& bytes) {
        const auto& device = m_toEditor[size_t(port - 1)];
        return device && device->sendBytes(bytes);
    });
}

std::shared_ptr<pmidi::VirtualInputPort> VirtualKeyboard::toEditor(int port) const
{
    return port >= 1 && port <= PortCount ? m_toEditor[size_t(port - 1)] : nullptr;
}

std::shared_ptr<pmidi::VirtualOutputPort> VirtualKeyboard::fromEditor(int port) const
{
    return port >= 1 && port <= PortCount ? m_fromEditor[size_t(port - 1)] : nullptr;
}

} // namespace kbemu
