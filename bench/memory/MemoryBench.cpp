// Bank files of a full, realistic bank: saved to a file (through the atomic
// save) and to memory, and loaded as the whole editor state; and 100,000
// parameter writes with 50 observers registered. A save or load reports the
// 99th percentile of its runs, p99_ms, beside the median and the slowest
// (the time column is the mean, which hides the occasional slow save).
#include "bench/support/TimeSamples.h"
#include "memory/BankFile.h"
#include "memory/MemController.h"
#include "memory/RemoteMemAPI.h"
#include "tests/support/memory/BankFixture.h"
#include "tests/support/memory/MemoryLines.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

void BM_SaveFullBankToFile(benchmark::State& state)
{
    RemoteMemAPI api;
    memtest::setUpEditorAreas(api);
    bankfixture::fillFactoryLikeBank(api);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bank.Q7M"));
    benchsupport::TimeSamples times;
    for (auto _ : state) {
        times.start();
        QFile file(path);
        QString message;
        if (!BankFile::save(api, 1, &file, &message))
            state.SkipWithError(message.toUtf8().constData());
        times.stop();
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
    times.report(state);
}
BENCHMARK(BM_SaveFullBankToFile)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_SaveFullBankToMemory(benchmark::State& state)
{
    RemoteMemAPI api;
    memtest::setUpEditorAreas(api);
    bankfixture::fillFactoryLikeBank(api);
    benchsupport::TimeSamples times;
    for (auto _ : state) {
        times.start();
        QBuffer buffer;
        QString message;
        if (!BankFile::save(api, 1, &buffer, &message))
            state.SkipWithError(message.toUtf8().constData());
        benchmark::DoNotOptimize(buffer.data().size());
        times.stop();
    }
    times.report(state);
}
BENCHMARK(BM_SaveFullBankToMemory)->MinTime(2.0)->Unit(benchmark::kMillisecond);

void BM_LoadFullBank(benchmark::State& state)
{
    RemoteMemAPI api;
    memtest::setUpEditorAreas(api);
    benchsupport::TimeSamples times;
    for (auto _ : state) {
        // Start from the default memory, so that every value of the load is a change.
        state.PauseTiming();
        api.beginBusy();
        api.copyArea(MemAddress::ReceivedStoredArea, MemAddress::EditArea);
        api.copyArea(MemAddress::ReceivedStoredArea, MemAddress::StoredArea);
        api.endBusy();
        state.ResumeTiming();
        times.start();
        QFile file(bankfixture::factoryLikeBankPath());
        QString message;
        if (!BankFile::load(api, 1, &file, true, &message))
            state.SkipWithError(message.toUtf8().constData());
        times.stop();
    }
    state.SetBytesProcessed(state.iterations() * QFile(bankfixture::factoryLikeBankPath()).size());
    times.report(state);
}
BENCHMARK(BM_LoadFullBank)->Unit(benchmark::kMillisecond);

// An observer as a bound control has one: owns a controller, counts changes.
class CountingObserver : public MemControllerHelper, public MemChangeObserver {
public:
    void attachObserver() override { controller()->attachObserver(this); }
    void memoryChanged() override { ++changes; }
    long changes = 0;
};

void BM_SetIntWith50Observers(benchmark::State& state)
{
    RemoteMemAPI api;
    memtest::setUpEditorAreas(api);
    MemControllerFactory factory(&api);
    // A page's worth of bound controls on template 0 of the edit buffer:
    // every sub-field of the 12 knobs, the template name and the
    // file-edited flag (told of the first edit): 50 observers.
    std::vector<std::unique_ptr<CountingObserver>> observers;
    auto bind = [&](const MemAddress& address) {
        auto observer = std::make_unique<CountingObserver>();
        factory.createController(observer.get());
        observer->setRegistry(&api);
        observer->controller()->setAddress(address);
        observer->attachObserver();
        observers.push_back(std::move(observer));
    };
    for (int knob = 0; knob < MemAddress::KnobCount; ++knob)
        for (int subField = 0; subField < 4; ++subField)
            bind(MemAddress(MemAddress::EditArea, 0, knob, subField));
    bind(MemAddress(MemAddress::EditArea, 0, MemAddress::TemplateName));
    bind(MemAddress(MemAddress::FileEditFlag));

    const MemAddress written(MemAddress::EditArea, 0, 5, MemAddress::CcNumber);
    int value = 0;
    for (auto _ : state) {
        for (int write = 0; write < 100000; ++write) {
            value = (value + 1) % 128;
            benchmark::DoNotOptimize(api.setInt(written, value));
        }
    }
    state.counters["observers"] = double(observers.size());
    state.counters["writes/s"] = benchmark::Counter(double(state.iterations()) * 100000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SetIntWith50Observers)->Unit(benchmark::kMillisecond);

} // namespace
