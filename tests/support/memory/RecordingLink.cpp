/*
 * Stands in for a keyboard connection by turning calls into short text lines, kept in order, that
 * a test can compare. The send methods build a line and hand it to record, whose result is the
 * configured send answer; the opens follow a setting of their own and update the port flags. The
 * line list and the awaited answer share one mutex, so calls may come from two threads. An answer
 * can be taken only after awaitAnswer has set an equal one.
 */
#include "tests/support/memory/RecordingLink.h"

#include "memory/MemAddress.h"
#include "memory/RemoteMemAPI.h"

#include <mutex>

namespace memtest {

namespace {
QString describe(const MemAddress& address)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(address.area())
        .arg(address.templ())
        .arg(address.item())
        .arg(address.subField());
}
} // namespace

// Returns the configured send result, so a send can log and answer in one expression; callers with
// an answer of their own ignore it.
bool RecordingLink::record(const QString& call)
{
    // The mutex is not recursive: a caller that still holds it here would deadlock.
    std::lock_guard<std::mutex> locker(m_lock);
    m_calls.append(call);
    return m_sendsSucceed;
}

bool RecordingLink::openInputPorts(int watcherPort, int decoderPort)
{
    record(QStringLiteral("open inputs %1 %2").arg(watcherPort).arg(decoderPort));
    // A refused open also clears the flag of an earlier successful one, so hasInputs follows the
    // latest attempt.
    m_inputs = m_openSucceeds;
    return m_inputs;
}

bool RecordingLink::openOutputPort(int outputPort)
{
    record(QStringLiteral("open output %1").arg(outputPort));
    m_output = m_openSucceeds;
    return m_output;
}

void RecordingLink::closePorts()
{
    // Closing with nothing open leaves no line, so two closes in a row are recorded once.
    if (!m_inputs && !m_output)
        return;
    record(QStringLiteral("close"));
    m_inputs = false;
    m_output = false;
}

QStringList RecordingLink::inputPortNames() const
{
    return {QStringLiteral("1;Fake Keyboard-1"), QStringLiteral("2;Fake Keyboard-5")};
}

QStringList RecordingLink::outputPortNames() const
{
    return {QStringLiteral("1;Fake Keyboard-5")};
}

bool RecordingLink::sendValue(const MemAddress& address, int value)
{
    return record(QStringLiteral("value %1 = %2").arg(describe(address)).arg(value));
}

bool RecordingLink::sendText(const MemAddress& address, const QString& text)
{
    // Both texts go into one arg call, so a "%1" inside the sent text is not taken for a place
    // marker.
    return record(QStringLiteral("text %1 = %2").arg(describe(address), text));
}

bool RecordingLink::sendTemplate(int area, int templ)
{
    return record(QStringLiteral("template %1 %2").arg(area).arg(templ));
}

bool RecordingLink::sendKnob(int area, int templ, int knob)
{
    return record(QStringLiteral("knob %1 %2 %3").arg(area).arg(templ).arg(knob));
}

bool RecordingLink::resendTemplateIfQueued(int area, int templ)
{
    record(QStringLiteral("resend %1 %2").arg(area).arg(templ));
    return false;
}

bool RecordingLink::sendTemplateItems(int area, int templ)
{
    return record(QStringLiteral("template items %1 %2").arg(area).arg(templ));
}

bool RecordingLink::sendAll(bool editOnly)
{
    // The bool is promoted to int, giving "send all 1" or "send all 0".
    return record(QStringLiteral("send all %1").arg(editOnly));
}

bool RecordingLink::requestAll(bool withEditBuffer)
{
    return record(QStringLiteral("request all %1").arg(withEditBuffer));
}

bool RecordingLink::sendStoreCommand()
{
    return record(QStringLiteral("store"));
}

bool RecordingLink::sendEmptyBulk()
{
    return record(QStringLiteral("empty bulk"));
}

bool RecordingLink::flush(bool* queueWasEmpty)
{
    // The pointer is optional. The queue is reported empty even when sends are set to fail.
    if (queueWasEmpty)
        *queueWasEmpty = true;
    return record(QStringLiteral("flush"));
}

void RecordingLink::clearQueue()
{
    record(QStringLiteral("clear queue"));
}

void RecordingLink::awaitAnswer(const AwaitedAnswer& answer)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_awaited = answer;
}

AwaitedAnswer RecordingLink::awaitedAnswer() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_awaited;
}

bool RecordingLink::takeAnswer(const AwaitedAnswer& answer, bool* queueWasEmpty, bool* flushed)
{
    {
        // Comparing and clearing under one lock keeps two threads from taking the same answer; a
        // mismatch leaves the wait as it was.
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_awaited.isNothing() || answer != m_awaited)
            return false;
        m_awaited = AwaitedAnswer();
    }
    // The memory code is written in hexadecimal and the template in decimal: 96 and 12 give "60
    // 12".
    const QString what = answer.kind == AwaitedAnswer::Acknowledge
        ? QStringLiteral("answer acknowledge")
        : QStringLiteral("answer dump %1 %2").arg(answer.memoryCode, 2, 16).arg(answer.templ);
    const bool sent = record(what);
    if (queueWasEmpty)
        *queueWasEmpty = true;
    // A failed send shows only here; the answer still counts as taken.
    if (flushed)
        *flushed = sent;
    return true;
}

void RecordingLink::notePendingAcknowledge()
{
    record(QStringLiteral("pending acknowledge"));
}

void RecordingLink::noteExpectedBulk()
{
    record(QStringLiteral("expected bulk"));
}

void RecordingLink::resetPendingAcknowledges()
{
    record(QStringLiteral("reset pending acknowledges"));
}

void RecordingLink::resetExpectedBulks()
{
    record(QStringLiteral("reset expected bulks"));
}

void RecordingLink::forgetAwaitedAnswers(int acknowledges, int bulks)
{
    record(QStringLiteral("forget %1 %2").arg(acknowledges).arg(bulks));
}

RecordingLink& installRecordingLink(RemoteMemAPI& api)
{
    auto link = std::make_unique<RecordingLink>();
    // Taken before the move, which leaves link null. The object itself stays in place, so the
    // reference holds as long as the API keeps the link.
    RecordingLink& installed = *link;
    api.setDeviceLink(std::move(link));
    return installed;
}

} // namespace memtest
