// The memory API's link to the keyboard: every call into the SysEx encoder,
// the decoder, the connection watcher and the MIDI output dispatcher is made
// here and nowhere else. The callers in RemoteMemAPI.cpp hold the conditions
// (online, transmission on, edit buffer, encoder present, receivers present).
//
// closePorts() and openPorts() clear the list of sent current template
// numbers around these calls; keep it that way.
//
// The encoder and the receivers are created and deleted on the GUI thread.
// Their pointers are set and cleared under the API lock, but ports are
// opened and closed without it: closing (or releasing after a failed open)
// waits for the input push threads to end, and such a thread may itself be
// waiting for the API lock.
#include "RemoteMemAPI.h"

#include "ComuController.h"
#include "ConnectionWatcher.h"
#include "MessageDecoder.h"
#include "MessageEncoder.h"

#include <QMutexLocker>

namespace {
constexpr int OutputIo = 1;
constexpr int InputIo = 0;
constexpr int WatcherFilter = 0;
} // namespace

void RemoteMemAPI::linkCreateDispatcher()
{
    m_dispatcher = new ComuController(&m_sysExMap);
}

// The destructor has closed the ports before.
void RemoteMemAPI::linkDeleteDispatcher()
{
    delete m_dispatcher;
    m_dispatcher = nullptr;
}

bool RemoteMemAPI::linkOpenPorts(int watcherPort, int decoderPort, int outputPort)
{
    closePorts();
    return openInputPorts(watcherPort, decoderPort) && openOutputPort(outputPort);
}

void RemoteMemAPI::linkClosePorts()
{
    if (m_dispatcher)
        m_dispatcher->CloseAllOpendPortAndDeleteAllTransporters();
    // No input thread runs any more: nothing can reach the objects below.
    QMutexLocker locker(&m_apiLock);
    delete m_encoder;
    m_encoder = nullptr;
    delete m_decoder;
    m_decoder = nullptr;
    delete m_watcher;
    m_watcher = nullptr;
}

bool RemoteMemAPI::openInputPorts(int watcherPort, int decoderPort)
{
    {
        QMutexLocker locker(&m_apiLock);
        if (m_decoder || m_watcher || !m_dispatcher)
            return false;
    }
    auto* decoder = new MessageDecoder(&m_sysExMap, m_modelBytes + 2, decoderPort, this, MessageDecoder::SysExFilter);
    auto* watcher = new ConnectionWatcher(watcherPort, this, WatcherFilter);
    const bool decoderOpen = m_dispatcher->setMessageProcessorAndOpenPort(decoder);
    const bool watcherOpen = decoderOpen && m_dispatcher->setMessageProcessorAndOpenPort(watcher);
    if (!watcherOpen) {
        // Only the decoder's port can be open here (the watcher's either
        // failed or is the same port).
        if (decoderOpen)
            m_dispatcher->releasePort(InputIo, quint32(decoderPort));
        delete decoder;
        delete watcher;
        return false;
    }
    QMutexLocker locker(&m_apiLock);
    m_decoder = decoder;
    m_watcher = watcher;
    return true;
}

bool RemoteMemAPI::openOutputPort(int outputPort)
{
    QMutexLocker locker(&m_apiLock);
    if (m_encoder || !m_dispatcher)
        return false;
    auto* encoder = new MessageEncoder(m_modelBytes, &m_sysExMap, m_dispatcher, outputPort, this);
    if (!m_dispatcher->requestPort(OutputIo, quint32(outputPort), 0, nullptr)) {
        delete encoder;
        return false;
    }
    m_encoder = encoder;
    return true;
}

QStringList RemoteMemAPI::inputPortNames() const
{
    return m_dispatcher ? m_dispatcher->getInputPortList() : QStringList();
}

QStringList RemoteMemAPI::outputPortNames() const
{
    return m_dispatcher ? m_dispatcher->getOutputPortList() : QStringList();
}

bool RemoteMemAPI::requestAll(bool withEditBuffer)
{
    QMutexLocker locker(&m_apiLock);
    if (!m_encoder)
        return false;
    m_transferActive.store(true);
    return m_encoder->requestAll(withEditBuffer);
}

bool RemoteMemAPI::sendAll(bool editOnly)
{
    QMutexLocker locker(&m_apiLock);
    if (!m_encoder)
        return false;
    bool result = m_encoder->sendAll(editOnly);
    if (result && m_storePending) {
        result = store(true);
        m_storePending = false;
    }
    if (result && m_emptyBulkPending) {
        result = sendEmptyBulk();
        m_emptyBulkPending = false;
    }
    return result;
}

bool RemoteMemAPI::sendEmptyBulk()
{
    QMutexLocker locker(&m_apiLock);
    if (!m_encoder)
        return false;
    return m_encoder->queueEmptyBulk() && m_encoder->flush();
}

bool RemoteMemAPI::sendTemplateItems(int area, int templ)
{
    QMutexLocker locker(&m_apiLock);
    if (!m_encoder)
        return false;
    return m_encoder->sendTemplateItems(area, templ);
}

// Without the API lock: the encoder's own lock guards its queue, and the
// encoder is created and deleted only on this (the GUI) thread.
void RemoteMemAPI::clearSendQueue()
{
    if (m_encoder)
        m_encoder->clearQueue();
}

// Live edits are fire-and-forget: the result of the flush is not looked at.
void RemoteMemAPI::linkSendValue(const MemAddress& address, int value)
{
    m_encoder->queueValue(address, value);
    m_encoder->flush();
}

void RemoteMemAPI::linkSendText(const MemAddress& address, const QString& text)
{
    m_encoder->queueText(address, text);
    m_encoder->flush();
}

void RemoteMemAPI::linkSendTemplate(int templ)
{
    m_encoder->sendTemplate(0, templ);
}

void RemoteMemAPI::linkSendKnob(int templ, int knob)
{
    m_encoder->sendKnob(0, templ, knob);
}

bool RemoteMemAPI::linkSendStoreCommand()
{
    return m_encoder->sendStoreCommand();
}

bool RemoteMemAPI::linkFlush(bool* queueWasEmpty)
{
    return m_encoder->flush(queueWasEmpty);
}

void RemoteMemAPI::linkNotePendingAcknowledge()
{
    m_decoder->incrementPendingAcks();
}

void RemoteMemAPI::linkNoteExpectedBulk()
{
    m_decoder->incrementExpectedBulks();
}

void RemoteMemAPI::linkResetPendingAcknowledges()
{
    m_decoder->resetPendingAcks();
}

void RemoteMemAPI::linkResetExpectedBulks()
{
    m_decoder->resetExpectedBulks();
}

void RemoteMemAPI::linkForgetAwaitedAnswers(int acknowledges, int bulks)
{
    m_decoder->decrementPendingAcks(acknowledges);
    m_decoder->decrementExpectedBulks(bulks);
}
