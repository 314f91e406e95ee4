/*
 * Connects the program's MIDI devices to in-memory ports that a test drives from the far side.
 * Opening attaches a new device to a port; input then runs from the port into the device, and
 * output from the device into the port's record() and on to waiters and the listener. A device
 * shares ownership of its port, so a port taken off the list lives on while a handle is open; the
 * port keeps only a raw pointer, cleared through detach(). The list and each port have separate
 * mutexes, and no path here holds both at once.
 */
#include "platform/midi/VirtualMidiBackend.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace pmidi {

class VirtualInDevice : public InDevice {
public:
    VirtualInDevice(std::shared_ptr<VirtualInputPort> port, InCallback callback, uintptr_t instance)
        : InDevice(callback, instance)
        , m_port(std::move(port))
    {
    }
    // The port's raw pointer to this device must be cleared before the memory goes. detach()
    // ignores a device that is not the attached one, so a second call does nothing.
    ~VirtualInDevice() override { m_port->detach(this); }
    void opened() { notifyOpened(); }
    bool isGone() const override { return m_port->isGone(); }

protected:
    void detachSource() override { m_port->detach(this); }

private:
    std::shared_ptr<VirtualInputPort> m_port;
};

class VirtualOutDevice : public OutDevice {
public:
    VirtualOutDevice(std::shared_ptr<VirtualOutputPort> port, OutCallback callback, uintptr_t instance)
        : OutDevice(callback, instance)
        , m_port(std::move(port))
    {
    }
    ~VirtualOutDevice() override { m_port->detach(this); }
    void opened() { notifyOpened(); }
    void release() { completeHeld(); }
    bool isGone() const override { return m_port->isGone(); }

protected:
    Result sendShort(const uint8_t* bytes, size_t count) override { return m_port->record(false, bytes, count); }
    Result sendLong(const uint8_t* bytes, size_t count) override { return m_port->record(true, bytes, count); }
    bool holdsLongBuffers() const override { return m_port->stalls(); }
    void detachSink() override { m_port->detach(this); }

private:
    std::shared_ptr<VirtualOutputPort> m_port;
};

// ---------------------------------------------------------------- input port

bool VirtualInputPort::sendShort(uint8_t status, uint8_t data1, uint8_t data2)
{
    // Held through the delivery: a device being closed waits in detach() until receiveShort()
    // returns, so the pointer stays valid.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device || m_gone || !m_device->isStarted())
        return false;
    m_device->receiveShort(packShort(status, data1, data2));
    return true;
}

bool VirtualInputPort::sendSysEx(const std::vector<uint8_t>& bytes)
{
    return sendBytes(bytes.data(), bytes.size());
}

bool VirtualInputPort::sendBytes(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device || m_gone || !m_device->isStarted())
        return false;
    m_device->receiveBytes(bytes, count);
    return true;
}

bool VirtualInputPort::isStarted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device && m_device->isStarted();
}

uint64_t VirtualInputPort::droppedSysExBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The count lives in the device, so it reads 0 once the handle is detached.
    return m_device ? m_device->droppedSysExBytes() : 0;
}

// ---------------------------------------------------------------- output port

std::vector<SentMessage> VirtualOutputPort::sent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sent;
}

size_t VirtualOutputPort::sentCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_total;
}

void VirtualOutputPort::clearSent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_total is left alone: after 3 sends and a clear, sent() is empty but sentCount() is still
    // 3, and waiting for one new message takes waitForSent(4, ...).
    m_sent.clear();
}

bool VirtualOutputPort::waitForSent(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_sentCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_total >= count; });
}

void VirtualOutputPort::setListener(std::function<void(const SentMessage&)> listener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = std::move(listener);
}

void VirtualOutputPort::setFailSends(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failSends = fail;
}

void VirtualOutputPort::setStallLongMessages(bool stall)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stall = stall;
}

void VirtualOutputPort::releaseStalled()
{
    // Keeps the device attached until release() returns, since its destructor has to pass through
    // detach().
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_device)
        m_device->release();
}

// A refused send leaves no trace: it is neither recorded nor counted, and neither waiters nor the
// listener hear of it. A port that is gone reports ErrBadDevice even when setFailSends() is on.
Result VirtualOutputPort::record(bool isLong, const uint8_t* bytes, size_t count)
{
    std::function<void(const SentMessage&)> listener;
    SentMessage message;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_gone)
            return ErrBadDevice;
        if (m_failSends)
            return ErrGeneric;
        message.isLong = isLong;
        message.bytes.assign(bytes, bytes + count);
        m_sent.push_back(message);
        ++m_total;
        // Copied so that it runs without the lock and may call sent() or replace itself through
        // setListener().
        listener = m_listener;
    }
    // Waiters are woken before the listener runs, so a return from waitForSent() does not show
    // that the listener has finished.
    m_sentCond.notify_all();
    if (listener)
        listener(message);
    return Ok;
}

bool VirtualOutputPort::stalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stall;
}

// ---------------------------------------------------------------- backend

std::shared_ptr<VirtualInputPort> VirtualMidiBackend::addInput(const std::string& name)
{
    auto port = std::make_shared<VirtualInputPort>(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputs.push_back(port);
    return port;
}

std::shared_ptr<VirtualOutputPort> VirtualMidiBackend::addOutput(const std::string& name)
{
    auto port = std::make_shared<VirtualOutputPort>(name);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_outputs.push_back(port);
    return port;
}

void VirtualMidiBackend::removeInput(const std::shared_ptr<VirtualInputPort>& port)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), port), m_inputs.end());
    }
    // An open handle stays attached to the port; the mark is what makes its sends fail with
    // ErrBadDevice, stops input to it and refuses a later attach().
    port->markGone();
}

void VirtualMidiBackend::removeOutput(const std::shared_ptr<VirtualOutputPort>& port)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_outputs.erase(std::remove(m_outputs.begin(), m_outputs.end(), port), m_outputs.end());
    }
    port->markGone();
}

void VirtualMidiBackend::swapInputs(unsigned a, unsigned b)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An index past the end changes nothing. Open handles keep their own port, so only later opens
    // by index see the new order.
    if (a < m_inputs.size() && b < m_inputs.size())
        std::swap(m_inputs[a], m_inputs[b]);
}

std::vector<std::string> VirtualMidiBackend::inputNames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& port : m_inputs)
        names.push_back(port->name());
    return names;
}

std::vector<std::string> VirtualMidiBackend::outputNames()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> names;
    for (const auto& port : m_outputs)
        names.push_back(port->name());
    return names;
}

namespace {

// The open sequence for both directions; on each error return *device stays null.
template <typename Device, typename Port, typename Base, typename Callback>
Result openOn(std::mutex& mutex, const std::vector<std::shared_ptr<Port>>& ports, unsigned index, Callback callback,
              uintptr_t instance, Base** device)
{
    *device = nullptr;
    std::shared_ptr<Port> port;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (index >= ports.size())
            return ErrBadDevice;
        // Shared ownership keeps the port alive after the list lock is dropped, even if it is
        // removed from the list meanwhile.
        port = ports[index];
    }
    auto opened = std::make_unique<Device>(port, callback, instance);
    Result error = Ok;
    // The port decides under its own lock, so of two simultaneous opens one gets ErrAllocated. The
    // refused device is destroyed here, and its detach() leaves the handle that holds the port
    // untouched.
    if (!port->attach(opened.get(), error))
        return error;
    // Announced only once attached, so a refused open does not get here. *device is still null
    // during this call.
    opened->opened();
    *device = opened.release();
    return Ok;
}

} // namespace

Result VirtualMidiBackend::openInput(unsigned index, InCallback callback, uintptr_t instance, InDevice** device)
{
    return openOn<VirtualInDevice>(m_mutex, m_inputs, index, callback, instance, device);
}

Result VirtualMidiBackend::openOutput(unsigned index, OutCallback callback, uintptr_t instance, OutDevice** device)
{
    return openOn<VirtualOutDevice>(m_mutex, m_outputs, index, callback, instance, device);
}

} // namespace pmidi
