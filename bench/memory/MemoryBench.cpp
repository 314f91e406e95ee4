// Bank files of a full, realistic bank: saved to a file (through the atomic
// save) and to memory, and loaded as the whole editor state; banks whose
// elements hold many attributes, loaded the same way; and 100,000 parameter
// writes with 50 observers registered. A save or load reports the 99th
// percentile of its runs, p99_ms, beside the median and the slowest (the
// time column is the mean, which hides the occasional slow save).
#include "bench/support/TimeSamples.h"
#include "memory/BankFile.h"
#include "memory/MemController.h"
#include "memory/RemoteMemAPI.h"
#include "tests/support/memory/BankFixture.h"
#include "tests/support/memory/MemoryLines.h"

#include "memory/XmlInput.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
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

// Banks whose elements hold many attributes, each loaded as the whole
// editor state:
//   0  one element of 40,000 attributes in a bank the quick reader takes;
//   1  the same in a bank only the parsers read (a character reference);
//   2  one element of as many attributes as the 4 MB size bound holds;
//   3  the worst bank within every bound: elements of as many attributes as
//      one may have, as many as the node bound leaves room for, read by the
//      parsers (it loads).
// Counters: loaded (1 when the load succeeded), file_MB.
enum CrowdedBank { Quick40000, Parsers40000, OneElementAtTheSizeBound, ElementsAtTheAttributeBound };

QByteArray attributes(int count, int first = 0)
{
    QByteArray text;
    text.reserve(count * 12);
    char attribute[32];
    for (int i = first; i < first + count; ++i)
        text.append(attribute, snprintf(attribute, sizeof attribute, " a%d=''", i));
    return text;
}

QByteArray crowdedBank(CrowdedBank kind)
{
    RemoteMemAPI api;
    memtest::setUpEditorAreas(api);
    bankfixture::fillFactoryLikeBank(api);
    QBuffer buffer;
    BankFile::save(api, 1, &buffer, nullptr);
    QByteArray bank = buffer.data();
    const QByteArray referenced = "<bankInfo>&#32;";
    switch (kind) {
    case Quick40000:
        return bank.replace("<template17>", "<template17" + attributes(40000) + ">");
    case Parsers40000:
        return bank.replace("<template17>", "<template17" + attributes(40000) + ">").replace("<bankInfo>", referenced);
    case OneElementAtTheSizeBound: {
        int count = 0;
        for (qint64 size = bank.size(); size + 16 < xmlinput::MaxDocumentBytes; ++count)
            size += 5 + int(QByteArray::number(count).size());
        return bank.replace("<template17>", "<template17" + attributes(count) + ">");
    }
    case ElementsAtTheAttributeBound: {
        // Start tags without attributes get them, first to last, while the
        // nodes stay within the bound.
        const int elements = int(bank.count('<')) / 2;
        int room = xmlinput::MaxDocumentNodes - elements - 1;
        const QByteArray crowd = attributes(xmlinput::MaxElementAttributes);
        QByteArray out;
        out.reserve(bank.size() * 4);
        for (int at = 0; at < bank.size(); ++at) {
            out.append(bank[at]);
            const char next = at + 1 < bank.size() ? bank[at + 1] : '\0';
            if (bank[at] != '<' || next < 'a' || next > 'z' || room < xmlinput::MaxElementAttributes)
                continue;
            int end = at + 1;
            while (end < bank.size() && bank[end] != '>' && bank[end] != ' ')
                ++end;
            if (end < bank.size() && bank[end] == '>') {
                out.append(bank.mid(at + 1, end - at - 1));
                out.append(crowd);
                at = end - 1;
                room -= xmlinput::MaxElementAttributes;
            }
        }
        return out.replace("<bankInfo>", referenced);
    }
    }
    return bank;
}

void BM_LoadCrowdedBank(benchmark::State& state)
{
    const QByteArray bank = crowdedBank(CrowdedBank(state.range(0)));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("crowded.Q7M"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bank);
    out.close();

    RemoteMemAPI api;
    memtest::setUpEditorAreas(api);
    benchsupport::TimeSamples times;
    bool loaded = false;
    for (auto _ : state) {
        times.start();
        QFile file(path);
        QString message;
        loaded = BankFile::load(api, 1, &file, true, &message);
        times.stop();
    }
    times.report(state);
    state.counters["loaded"] = loaded ? 1 : 0;
    state.counters["file_MB"] = double(bank.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadCrowdedBank)
    ->ArgName("kind")
    ->DenseRange(Quick40000, ElementsAtTheAttributeBound)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
