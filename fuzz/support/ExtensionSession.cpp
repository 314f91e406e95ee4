/*
 * Runs the extension in a test host with a modelled keyboard and a studio, so that a fuzz target
 * can drive it step by step. After construction the caller moves everything on through idle() or
 * settle(), while the queues' workers run on their own threads. Format faults gather in the
 * keyboard model and are reported by checkKeyboardMessages(), at the latest from the destructor.
 */
#include "ExtensionSession.h"

#include "FuzzSupport.h"

#include "extension/SysExQueues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace fuzz {

namespace {

// The test host reports what the extension did not give back as a test
// failure; here that ends the run.
class FailureToFuzzFailure : public ::testing::EmptyTestEventListener {
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (result.failed())
            fail("the test host reported a failure", QString::fromStdString(result.summary()));
    }
};

void listenForHostFailures()
{
    // Initialised once per process: a listener added by every session would report the same
    // failure repeatedly. The listener list owns the object.
    static const bool installed = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new FailureToFuzzFailure);
        return true;
    }();
    (void)installed;
}

int receivingQueueCount()
{
    Quendor::SysExQueue& queue = Quendor::receivingQueue();
    queue.lock();
    const int count = queue.count();
    queue.unlock();
    return count;
}

} // namespace

ExtensionSession::ExtensionSession(const Options& options)
{
    listenForHostFailures();
    m_host = std::make_unique<testhost::TestHost>();
    if (options.olderHost)
        m_host->hostInfo().set(u"Tessaro Studio 7", u"7.0.4", u"Build 12");
    if (m_host->startService() != Brannik::ResultOk)
        fail("the service did not start");
    testhost::TestHost::AttachedDevice& attached = m_host->attachDevice();
    if (!attached.attached || !attached.device->activate())
        fail("the remote device did not attach");
    m_keyboard = std::make_unique<testhost::KeyboardModel>(attached.device.get(), attached.host);
    m_keyboard->autoAnswer = false;
    m_studio = std::make_unique<testhost::Studio>(*m_host, options.instrumentName);
}

ExtensionSession::~ExtensionSession()
{
    checkKeyboardMessages();
    // The keyboard holds a raw pointer to the attached device and the studio was built on the
    // host, so the host goes last.
    m_keyboard.reset();
    m_studio.reset();
    m_host.reset();
}

void ExtensionSession::activateProject()
{
    m_host->projectRegistry().activate(m_host->addProject("song"));
}

void ExtensionSession::idle()
{
    m_host->idleRegistry().advance(10);
    m_host->runIdle();
    m_keyboard->pump();
}

void ExtensionSession::settle(int maxCalls)
{
    std::size_t seen = m_keyboard->log.size() + m_keyboard->faults.size();
    int quiet = 0;
    for (int call = 0; call < maxCalls && quiet < 6; ++call) {
        // The queues' workers hand the buffers on: give them their turn.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        idle();
        const std::size_t now = m_keyboard->log.size() + m_keyboard->faults.size();
        // Any new log entry or fault, or a filled receiving queue, starts the count again:
        // activity in the fourth call makes the tenth the earliest end. Without activity six calls
        // suffice; maxCalls bounds the wait.
        quiet = now == seen && receivingQueueCount() == 0 ? quiet + 1 : 0;
        seen = now;
    }
}

void ExtensionSession::checkKeyboardMessages() const
{
    if (!m_keyboard->faults.empty()) {
        QStringList faults;
        for (const std::string& fault : m_keyboard->faults)
            faults << QString::fromStdString(fault);
        fail("the extension sent the keyboard a message out of format", faults.join(QLatin1Char('\n')));
    }
}

} // namespace fuzz
