// Parameter proxies: binding, following the address, notification threads,
// destruction with refreshes still queued.
#include "tests/widgets/MemoryFixture.h"
#include "widgets/CSimpleNotifier.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A proxy without a widget that records its refreshes.
class RecordingProxy : public QObject, public MemProxy {
public:
    // The counter is shared so that a test can pass in its own and still read it after the proxy
    // has been deleted. Without one the proxy makes its own.
    explicit RecordingProxy(const QString& name, std::shared_ptr<std::atomic<int>> counter = nullptr)
        : m_counter(counter ? counter : std::make_shared<std::atomic<int>>(0))
    {
        // This stores the name and does not bind. A test must call bind() before the proxy follows
        // the memory.
        setNamedAddress(name);
    }
    void refreshFromMemory() override
    {
        // Counted through the shared pointer, so refreshes of several proxies can add up in one
        // counter.
        ++*m_counter;
        lastValue = MemProxy::value();
        // Recorded for the latest refresh alone. The static counter keeps the violations of all
        // proxies, so that one wrong refresh is not hidden by a later correct one.
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        if (!onGuiThread)
            ++offGuiRefreshes;
    }

    // Refreshes of any proxy that ran outside the GUI thread.
    static inline std::atomic<int> offGuiRefreshes {0};
    int refreshes() const { return m_counter->load(); }

    int lastValue = -1;
    bool onGuiThread = false;

private:
    std::shared_ptr<std::atomic<int>> m_counter;
};

} // namespace

using Proxy = MemoryFixture;

TEST_F(Proxy, UnboundProxyReadsDefaultsAndWritesNothing)
{
    RecordingProxy proxy(QStringLiteral("knobA1/ccNumber"));
    EXPECT_FALSE(proxy.isActive());
    EXPECT_EQ(proxy.stringValue(), QStringLiteral("204143dff"));
    EXPECT_EQ(proxy.value(), 0);
    EXPECT_EQ(proxy.maximumValue(), 0);
    // The write must be dropped, not kept for later. The memory is read directly below to prove
    // it, since the proxy itself reads 0 while unbound.
    proxy.setValue(9);
    EXPECT_EQ(api.valueRange(knobAddress(0, "knobA1/ccNumber")).value(), 0);
    // Even a direct notification must not reach refreshFromMemory() while there is no binding.
    proxy.memoryChanged();
    EXPECT_EQ(proxy.refreshes(), 0);
}

TEST_F(Proxy, FollowsItsAddressWhenTheIndexesMove)
{
    RecordingProxy proxy(QStringLiteral("knobA1/ccNumber"));
    // The second argument is the dimension: 0 is the area, 1 the template and 2 the item. Here
    // template 5 is set before the first binding.
    proxy.setAddressIndex(5, 1);
    bind(&proxy);
    ASSERT_TRUE(proxy.isActive());
    EXPECT_EQ(proxy.maximumValue(), 127);

    // A write on the GUI thread refreshes the proxy before setInt() returns, so the count can be
    // checked without running the event loop.
    api.setInt(knobAddress(5, "knobA1/ccNumber"), 10);
    EXPECT_EQ(proxy.refreshes(), 1);
    EXPECT_EQ(proxy.lastValue, 10);
    api.setInt(knobAddress(5, "knobA1/ccNumber"), 10);
    EXPECT_EQ(proxy.refreshes(), 1) << "an unchanged value is no change";
    api.setInt(knobAddress(6, "knobA1/ccNumber"), 11);
    EXPECT_EQ(proxy.refreshes(), 1) << "another template";

    proxy.setAddressIndex(6, 1);
    EXPECT_EQ(proxy.refreshes(), 3) << "once through the API's notification, once directly";
    EXPECT_EQ(proxy.lastValue, 11);
    api.setInt(knobAddress(5, "knobA1/ccNumber"), 12);
    EXPECT_EQ(proxy.refreshes(), 3) << "the old template is no longer watched";

    // The item index wins over the name the proxy was given: it still carries the name of knob A1,
    // but now follows A2.
    proxy.setAddressIndex(4, 2); // knob A2
    // Taken after the move because the move itself may refresh. The checks are then about the one
    // write that follows.
    const int afterKnobMove = proxy.refreshes();
    api.setInt(knobAddress(6, "knobA2/ccNumber"), 13);
    EXPECT_EQ(proxy.refreshes(), afterKnobMove + 1);
    EXPECT_EQ(proxy.lastValue, 13);

    proxy.setAddressIndex(1, 0); // the stored templates
    const int afterAreaMove = proxy.refreshes();
    api.setInt(knobAddress(6, "knobA2/ccNumber", 1), 14);
    EXPECT_EQ(proxy.refreshes(), afterAreaMove + 1);
    EXPECT_EQ(proxy.value(), 14);

    // An index for a dimension that does not exist is ignored. The three real ones keep their
    // values: area 1, template 6, item 4.
    proxy.setAddressIndex(9, 3);
    EXPECT_EQ(proxy.refreshes(), afterAreaMove + 1) << "no fourth dimension";
    EXPECT_EQ(proxy.addressIndex(0), 1);
    EXPECT_EQ(proxy.addressIndex(1), 6);
    EXPECT_EQ(proxy.addressIndex(2), 4);
}

TEST_F(Proxy, RebindingKeepsOneRegistration)
{
    RecordingProxy proxy(QStringLiteral("knobA1/ccNumber"));
    bind(&proxy);
    proxy.setNamedAddress(QStringLiteral("knobB1/ccNumber"));
    // Bound twice on purpose. A second registration for the same address would make the single
    // write below count as two refreshes.
    proxy.bindController();
    proxy.bindController();
    const int before = proxy.refreshes();
    api.setInt(knobAddress(0, "knobB1/ccNumber"), 3);
    EXPECT_EQ(proxy.refreshes(), before + 1);
    // The address from before the rename must be released, or the proxy would still react to knob
    // A1.
    api.setInt(knobAddress(0, "knobA1/ccNumber"), 3);
    EXPECT_EQ(proxy.refreshes(), before + 1);
}

TEST_F(Proxy, LosingItsNameUnbindsAtTheNextBinding)
{
    RecordingProxy proxy(QStringLiteral("knobA1/ccNumber"));
    bind(&proxy);
    proxy.setNamedAddress(QString());
    EXPECT_TRUE(proxy.isActive()) << "an empty name alone keeps the binding";
    // The empty name takes effect here: binding without a name removes the existing registration.
    proxy.bindController();
    EXPECT_FALSE(proxy.isActive());
    EXPECT_FALSE(proxy.isBound());
    const int before = proxy.refreshes();
    api.setInt(knobAddress(0, "knobA1/ccNumber"), 50);
    EXPECT_EQ(proxy.refreshes(), before);

    proxy.setNamedAddress(QStringLiteral("knobA1/ccNumber"));
    proxy.bindController();
    EXPECT_TRUE(proxy.isActive());
    // The value 50 was written while the proxy was unbound, so reading it shows that the new
    // binding looks at the memory and not at an old copy.
    EXPECT_EQ(proxy.value(), 50);
    api.setInt(knobAddress(0, "knobA1/ccNumber"), 51);
    // The count was taken while unbound, so a rise of just one also shows that binding again made
    // no refresh of its own.
    EXPECT_EQ(proxy.refreshes(), before + 1);
}

TEST_F(Proxy, WritesFromAWorkerThreadReachTheProxyOnTheGuiThreadOnly)
{
    RecordingProxy proxy(QStringLiteral("knobA1/ccNumber"));
    bind(&proxy);
    const MemAddress address = knobAddress(0, "knobA1/ccNumber");
    std::thread worker([&] {
        for (int v = 1; v <= 3; ++v)
            api.setInt(address, v);
    });
    // The worker has finished, but this thread has not run its event loop since. The three
    // refreshes are therefore still queued and the count must be 0.
    worker.join();
    EXPECT_EQ(proxy.refreshes(), 0) << "nothing runs on the writing thread";
    ASSERT_TRUE(testsupport::waitUntil([&] { return proxy.refreshes() == 3; }));
    EXPECT_TRUE(proxy.onGuiThread);
    EXPECT_EQ(proxy.lastValue, 3);
    // Waiting for a count of 3 would not notice a fourth refresh that comes late, so the loop runs
    // on for a while before the last check.
    testsupport::spinFor(20);
    EXPECT_EQ(proxy.refreshes(), 3) << "one refresh per change, none merged or repeated";
}

TEST_F(Proxy, ProxyDestroyedWithARefreshQueuedIsNotTouched)
{
    auto counter = std::make_shared<std::atomic<int>>(0);
    auto* proxy = new RecordingProxy(QStringLiteral("knobA1/ccNumber"), counter);
    bind(proxy);
    std::thread worker([&] { api.setInt(knobAddress(0, "knobA1/ccNumber"), 77); });
    worker.join();
    // The refresh for 77 is still queued here. The shared counter outlives the proxy and shows
    // whether it was delivered all the same.
    delete proxy;
    testsupport::spinFor(30);
    EXPECT_EQ(counter->load(), 0);
}

TEST_F(Proxy, ProxiesComeAndGoWhileAnotherThreadWrites)
{
    const MemAddress address = knobAddress(0, "knobA1/ccNumber");
    auto counter = std::make_shared<std::atomic<int>>(0);
    // The counter is static and may hold refreshes from tests that ran earlier in the process.
    RecordingProxy::offGuiRefreshes = 0;
    // One proxy stays bound throughout: it is told of every change.
    RecordingProxy survivor(QStringLiteral("knobA1/ccNumber"));
    bind(&survivor);
    std::atomic<bool> stop {false};
    std::atomic<int> changes {0};
    std::atomic<bool> started {false};
    std::thread worker([&] {
        // The limit ends the worker even if stop is never set. The value i % 128 stays within the
        // parameter's range of 0 to 127 and differs from the one before it.
        for (int i = 0; !stop.load() && i < 200000; ++i) {
            // setInt() returns true when the value changed, so this counts the refreshes to expect
            // and not the calls made.
            if (api.setInt(address, i % 128))
                ++changes;
            started.store(true);
        }
    });
    // Without this wait the rounds below could be over before the worker writes at all, and
    // nothing would overlap.
    ASSERT_TRUE(testsupport::waitUntil([&] { return started.load(); }));
    for (int round = 0; round < 200; ++round) {
        // Each proxy dies at the end of its round, while the worker may be notifying it or has
        // refreshes queued for it.
        auto proxy = std::make_unique<RecordingProxy>(QStringLiteral("knobA1/ccNumber"), counter);
        bind(proxy.get());
        // Events run in one round of four. Some refreshes thus reach a living proxy, while others
        // are still queued when theirs is destroyed.
        if (round % 4 == 0)
            QCoreApplication::processEvents();
    }
    stop.store(true);
    worker.join();
    // Refreshes still queued for proxies that are gone are delivered now:
    // AddressSanitizer fails the test if any of them touches a freed proxy.
    ASSERT_TRUE(testsupport::waitUntil([&] { return survivor.refreshes() == changes.load(); }))
        << survivor.refreshes() << " refreshes of " << changes.load() << " changes";
    // Gives a surplus refresh the time to arrive before the counts are compared for the last time.
    testsupport::spinFor(20);
    EXPECT_GT(changes.load(), 0);
    EXPECT_EQ(survivor.refreshes(), changes.load()) << "each change crossed to the GUI thread once";
    EXPECT_EQ(RecordingProxy::offGuiRefreshes.load(), 0) << "no refresh ran on the writing thread";
    EXPECT_TRUE(survivor.onGuiThread);
}

TEST_F(Proxy, SimpleNotifierSignalsEveryChangeAndOnceAtBinding)
{
    CSimpleNotifier notifier(QStringLiteral("fileEditFlag"), nullptr);
    EXPECT_EQ(notifier.namedAddress(), QStringLiteral("fileEditFlag"));
    QSignalSpy spy(&notifier, &CSimpleNotifier::update);
    bind(&notifier);
    // Binding signals once by itself, so the counts that follow start from 1 and not from 0.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(notifier.value(), 0);
    api.setInt(knobAddress(0, "knobA1/ccNumber"), 5); // an edit marks the file edited
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(notifier.value(), 1);
    api.setInt(namedAddress("fileEditFlag"), 0);
    EXPECT_EQ(spy.count(), 3);

    std::thread worker([&] { api.setInt(namedAddress("fileEditFlag"), 1); });
    worker.join();
    // The write came from another thread, so its signal is queued and does not show until the
    // event loop runs in the next check.
    EXPECT_EQ(spy.count(), 3);
    EXPECT_TRUE(testsupport::waitUntil([&] { return spy.count() == 4; }));
    // The cast to MemProxy* matters because the notifier has more than one base: the MemProxy part
    // may lie at another address than the object itself.
    EXPECT_EQ(notifier.qt_metacast("MemProxy"), static_cast<void*>(static_cast<MemProxy*>(&notifier)));
}
