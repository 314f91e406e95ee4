/*
 * Ties the memory API to the MIDI ports. Opening the inputs puts a decoder and a connection
 * watcher on them, and opening the output creates an encoder. Sending calls then pass to that
 * encoder, while the calls about pending acknowledges and expected bulks adjust the decoder's
 * counters. Apart from clearQueue() and portsGone(), these calls use the pointers unchecked, so
 * the matching port must be open first. closePorts() undoes both openings, after which the ports
 * can be opened again.
 */
#include "device/KeyboardLink.h"

#include "device/ComuController.h"
#include "device/ConnectionWatcher.h"
#include "device/KeyboardProtocol.h"
#include "device/MessageDecoder.h"
#include "device/MessageEncoder.h"
#include "memory/RemoteMemAPI.h"

#include <QMutexLocker>

namespace {
constexpr int InputIo = 0;
constexpr int OutputIo = 1;
constexpr int WatcherFilter = 0;
} // namespace

KeyboardLink::KeyboardLink(RemoteMemAPI& memoryApi)
    : m_memoryApi(memoryApi)
    , m_dispatcher(std::make_unique<ComuController>(memoryApi.sysExMap()))
{
}

KeyboardLink::~KeyboardLink()
{
    // Must run while the dispatcher still exists; the encoder, decoder and watcher are raw
    // pointers that no member destructor would delete.
    closePorts();
}

bool KeyboardLink::openInputPorts(int watcherPort, int decoderPort)
{
    {
        QMutexLocker locker(m_memoryApi.apiLock());
        if (m_decoder || m_watcher)
            return false;
    }
    auto* decoder = new MessageDecoder(m_memoryApi.sysExMap(), keyboard::ModelBytesFromKeyboard, decoderPort,
                                       &m_memoryApi, MessageDecoder::SysExFilter);
    auto* watcher = new ConnectionWatcher(watcherPort, &m_memoryApi, WatcherFilter);
    const bool decoderOpen = m_dispatcher->setMessageProcessorAndOpenPort(decoder);
    const bool watcherOpen = decoderOpen && m_dispatcher->setMessageProcessorAndOpenPort(watcher);
    if (!watcherOpen) {
        // Only the decoder's port can be open here (the watcher's either
        // failed or is the same port).
        if (decoderOpen)
            m_dispatcher->releasePort(InputIo, quint32(decoderPort));
        // Deleted only after the release, which waits for the port's push thread, so process() can
        // no longer be running on the decoder.
        delete decoder;
        delete watcher;
        return false;
    }
    // Set last, so hasInputs() stays false until both ports are open, although events may already
    // be reaching the decoder.
    QMutexLocker locker(m_memoryApi.apiLock());
    m_decoder = decoder;
    m_watcher = watcher;
    return true;
}

bool KeyboardLink::openOutputPort(int outputPort)
{
    QMutexLocker locker(m_memoryApi.apiLock());
    if (m_encoder)
        return false;
    auto* encoder = new MessageEncoder(keyboard::ModelBytesToKeyboard, m_memoryApi.sysExMap(), m_dispatcher.get(),
                                       outputPort, &m_memoryApi);
    if (!m_dispatcher->requestPort(OutputIo, quint32(outputPort), 0, nullptr)) {
        delete encoder;
        return false;
    }
    // Set only once the port is open: a failed open leaves hasOutput() false and a later call can
    // try again.
    m_encoder = encoder;
    m_outputPort = outputPort;
    return true;
}

void KeyboardLink::closePorts()
{
    m_dispatcher->CloseAllOpendPortAndDeleteAllTransporters();
    // No input thread runs any more: nothing can reach the objects below.
    QMutexLocker locker(m_memoryApi.apiLock());
    // Clearing each pointer lets the ports be opened anew and makes a second close, such as the
    // destructor's, delete nothing.
    delete m_encoder;
    m_encoder = nullptr;
    delete m_decoder;
    m_decoder = nullptr;
    delete m_watcher;
    m_watcher = nullptr;
}

bool KeyboardLink::portsGone() const
{
    // The endpoints are created and deleted on the GUI thread, as this runs.
    if (m_decoder && m_dispatcher->isPortGone(InputIo, quint32(m_decoder->portId())))
        return true;
    if (m_watcher && m_dispatcher->isPortGone(InputIo, quint32(m_watcher->portId())))
        return true;
    // m_outputPort starts at 0 and keeps its number after a close, so the encoder pointer tells
    // whether an output is open.
    return m_encoder && m_dispatcher->isPortGone(OutputIo, quint32(m_outputPort));
}

QStringList KeyboardLink::inputPortNames() const
{
    return m_dispatcher->getInputPortList();
}

QStringList KeyboardLink::outputPortNames() const
{
    return m_dispatcher->getOutputPortList();
}

bool KeyboardLink::sendValue(const MemAddress& address, int value)
{
    // If the value cannot be queued, the result is false and no flush is tried.
    return m_encoder->queueValue(address, value) && m_encoder->flush();
}

bool KeyboardLink::sendText(const MemAddress& address, const QString& text)
{
    return m_encoder->queueText(address, text) && m_encoder->flush();
}

bool KeyboardLink::sendTemplate(int area, int templ)
{
    return m_encoder->sendTemplate(area, templ);
}

bool KeyboardLink::sendKnob(int area, int templ, int knob)
{
    return m_encoder->sendKnob(area, templ, knob);
}

bool KeyboardLink::sendTemplateItems(int area, int templ)
{
    return m_encoder->sendTemplateItems(area, templ);
}

bool KeyboardLink::resendTemplateIfQueued(int area, int templ)
{
    return m_encoder->resendTemplateIfQueued(area, templ);
}

bool KeyboardLink::sendAll(bool editOnly)
{
    return m_encoder->sendAll(editOnly);
}

bool KeyboardLink::requestAll(bool withEditBuffer)
{
    return m_encoder->requestAll(withEditBuffer);
}

bool KeyboardLink::sendStoreCommand()
{
    return m_encoder->sendStoreCommand();
}

bool KeyboardLink::sendEmptyBulk()
{
    return m_encoder->queueEmptyBulk() && m_encoder->flush();
}

bool KeyboardLink::flush(bool* queueWasEmpty)
{
    return m_encoder->flush(queueWasEmpty);
}

// Without the API lock: the encoder's own lock guards its queue, and the
// encoder is created and deleted only on the GUI thread.
void KeyboardLink::clearQueue()
{
    if (m_encoder)
        m_encoder->clearQueue();
}

AwaitedAnswer KeyboardLink::awaitedAnswer() const
{
    return m_encoder->awaitedAnswer();
}

bool KeyboardLink::takeAnswer(const AwaitedAnswer& answer, bool* queueWasEmpty, bool* flushed)
{
    return m_encoder->takeAnswer(answer, queueWasEmpty, flushed);
}

void KeyboardLink::notePendingAcknowledge()
{
    // An acknowledge ends a bulk send only when this count is back at 0 and the send queue is
    // empty.
    m_decoder->incrementPendingAcks();
}

void KeyboardLink::noteExpectedBulk()
{
    // The decoder takes one off for each complete, awaited dump; reaching 0 ends the reception.
    m_decoder->incrementExpectedBulks();
}

void KeyboardLink::resetPendingAcknowledges()
{
    m_decoder->resetPendingAcks();
}

void KeyboardLink::resetExpectedBulks()
{
    m_decoder->resetExpectedBulks();
}

void KeyboardLink::forgetAwaitedAnswers(int acknowledges, int bulks)
{
    // Unlike the resets, this takes back only the given numbers: with 5 acknowledges pending,
    // forgetting 2 leaves 3 to wait for.
    m_decoder->decrementPendingAcks(acknowledges);
    m_decoder->decrementExpectedBulks(bulks);
}

KeyboardLink& installDeviceLink(RemoteMemAPI& memoryApi)
{
    auto link = std::make_unique<KeyboardLink>(memoryApi);
    // Taken before the move empties the pointer; the link itself stays at its address, so the
    // reference holds while the API keeps it.
    KeyboardLink& installed = *link;
    memoryApi.setDeviceLink(std::move(link));
    return installed;
}
