/*
 * Implements the link functions of RemoteMemAPI without a device, leaving a line of text in a
 * shared log for the calls that tests check. Opening creates three empty endpoint objects and
 * closing deletes them; the transfers that can fail report success by whether the encoder exists.
 * The log has its own lock, while m_apiLock guards the creation and deletion of the endpoints.
 * Tests read the log through calls() and start afresh with reset().
 */
#include "FakeDeviceLink.h"

#include "RemoteMemAPI.h"

#include <QMutex>
#include <QMutexLocker>

// Placeholders: the memory API only keeps pointers to these.
class ComuController {};
class MessageEncoder {};
class MessageDecoder {};
class ConnectionWatcher {};

namespace {
// Held by record() and reset(). calls() does not take it, so read the list when no other thread is
// recording.
QMutex logLock;
bool openSucceeds = true;

// linkClosePorts() calls this while holding m_apiLock, so the lock order is m_apiLock first, then
// logLock; nothing here may take m_apiLock.
void record(const QString& call)
{
    QMutexLocker locker(&logLock);
    fakelink::calls().append(call);
}

// Writes all four components, and an unset one appears as -1.
QString describe(const MemAddress& address)
{
    return QStringLiteral("%1 %2 %3 %4").arg(address.area()).arg(address.templ()).arg(address.item()).arg(address.subField());
}
} // namespace

namespace fakelink {

// The list is created on first use and returned by reference, so callers work on the log itself.
QStringList& calls()
{
    static QStringList log;
    return log;
}

void reset()
{
    QMutexLocker locker(&logLock);
    // calls() must stay free of locking, because logLock is already held here and a QMutex does
    // not lock twice on one thread.
    calls().clear();
    openSucceeds = true;
}

void setOpenSucceeds(bool succeeds)
{
    openSucceeds = succeeds;
}

} // namespace fakelink

void RemoteMemAPI::linkCreateDispatcher()
{
    m_dispatcher = new ComuController;
}

void RemoteMemAPI::linkDeleteDispatcher()
{
    delete m_dispatcher;
    // Cleared so that a second call deletes a null pointer, which does nothing.
    m_dispatcher = nullptr;
}

bool RemoteMemAPI::linkOpenPorts(int watcherPort, int decoderPort, int outputPort)
{
    // Closing comes first, since the assignments below would otherwise leak endpoints that are
    // still open.
    closePorts();
    // Logged before the outcome is decided, so a refused opening appears in the log too.
    record(QStringLiteral("open %1 %2 %3").arg(watcherPort).arg(decoderPort).arg(outputPort));
    if (!openSucceeds)
        return false;
    QMutexLocker locker(&m_apiLock);
    m_decoder = new MessageDecoder;
    m_watcher = new ConnectionWatcher;
    m_encoder = new MessageEncoder;
    return true;
}

void RemoteMemAPI::linkClosePorts()
{
    QMutexLocker locker(&m_apiLock);
    // Closing ports that are already closed leaves no line in the log.
    if (!m_encoder && !m_decoder && !m_watcher)
        return;
    record(QStringLiteral("close"));
    delete m_encoder;
    delete m_decoder;
    delete m_watcher;
    m_encoder = nullptr;
    m_decoder = nullptr;
    m_watcher = nullptr;
}

// The transfers record their call and succeed while the ports are "open".
bool RemoteMemAPI::openInputPorts(int watcherPort, int decoderPort)
{
    record(QStringLiteral("open inputs %1 %2").arg(watcherPort).arg(decoderPort));
    // Creates nothing: it succeeds only if linkOpenPorts() has made the decoder before.
    return m_decoder != nullptr;
}

bool RemoteMemAPI::openOutputPort(int outputPort)
{
    record(QStringLiteral("open output %1").arg(outputPort));
    return m_encoder != nullptr;
}

QStringList RemoteMemAPI::inputPortNames() const
{
    return {QStringLiteral("1;Fake Keyboard-1"), QStringLiteral("2;Fake Keyboard-5")};
}

QStringList RemoteMemAPI::outputPortNames() const
{
    return {QStringLiteral("1;Fake Keyboard-5")};
}

bool RemoteMemAPI::requestAll(bool withEditBuffer)
{
    // The flag is logged as 1 or 0, for example "request all 1".
    record(QStringLiteral("request all %1").arg(withEditBuffer));
    return m_encoder != nullptr;
}

bool RemoteMemAPI::sendAll(bool editOnly)
{
    record(QStringLiteral("send all %1").arg(editOnly));
    return m_encoder != nullptr;
}

bool RemoteMemAPI::sendEmptyBulk()
{
    record(QStringLiteral("empty bulk"));
    return m_encoder != nullptr;
}

bool RemoteMemAPI::sendTemplateItems(int area, int templ)
{
    record(QStringLiteral("template items %1 %2").arg(area).arg(templ));
    return m_encoder != nullptr;
}

void RemoteMemAPI::clearSendQueue()
{
    record(QStringLiteral("clear queue"));
}

void RemoteMemAPI::linkSendValue(const MemAddress& address, int value)
{
    record(QStringLiteral("value %1 = %2").arg(describe(address)).arg(value));
}

void RemoteMemAPI::linkSendText(const MemAddress& address, const QString& text)
{
    // Both arguments are filled in by one call, so a percent sign within the text is kept as it
    // is.
    record(QStringLiteral("text %1 = %2").arg(describe(address), text));
}

void RemoteMemAPI::linkSendTemplate(int templ)
{
    record(QStringLiteral("template %1").arg(templ));
}

void RemoteMemAPI::linkSendKnob(int templ, int knob)
{
    record(QStringLiteral("knob %1 %2").arg(templ).arg(knob));
}

bool RemoteMemAPI::linkSendStoreCommand()
{
    record(QStringLiteral("store"));
    // Succeeds whether or not the ports are open, unlike sendAll() and the other transfers that
    // look at the encoder.
    return true;
}

bool RemoteMemAPI::linkFlush(bool* queueWasEmpty)
{
    record(QStringLiteral("flush"));
    // The caller may pass null when it does not need the answer. Nothing is ever queued here, so
    // the queue is reported as empty.
    if (queueWasEmpty)
        *queueWasEmpty = true;
    return true;
}

void RemoteMemAPI::linkNotePendingAcknowledge()
{
    // No count of awaited answers is kept here; this call and the ones below only leave their line
    // in the log.
    record(QStringLiteral("pending acknowledge"));
}

void RemoteMemAPI::linkNoteExpectedBulk()
{
    record(QStringLiteral("expected bulk"));
}

void RemoteMemAPI::linkResetPendingAcknowledges()
{
    record(QStringLiteral("reset pending acknowledges"));
}

void RemoteMemAPI::linkResetExpectedBulks()
{
    record(QStringLiteral("reset expected bulks"));
}

void RemoteMemAPI::linkForgetAwaitedAnswers(int acknowledges, int bulks)
{
    record(QStringLiteral("forget %1 %2").arg(acknowledges).arg(bulks));
}
