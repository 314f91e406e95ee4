// A knob edit on the template page, as the user makes it: the control-change
// number of the current knob set through its text slider, written into the
// memory, told to every observer (the spin button, the page's LCD cell) and
// repainted. Offline, and online with the in-process keyboard emulator on
// the virtual MIDI system, where the time runs until the keyboard has taken
// the one parameter change.
//   BM_KnobEditOffline    widget, memory, observers and repaint
//   BM_KnobEditOnline     the same plus the parameter change on the wire
//   BM_KnobEditToTheWire  from the edit until the keyboard has the message
//                         (p99_ms and max_ms: the 99th percentile and the
//                         slowest of the run; the machine is shared, so
//                         single outliers are the scheduler's)

#include "device/KeyboardLink.h"
#include "EditorMainWindow.h"
#include "EditorTemplate.h"
#include "memory/RemoteMemAPI.h"
#include "VirtualKeyboard.h"

#include "MidiApi.h"
#include "VirtualMidiBackend.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

int portId(const QStringList& entries, const QString& name)
{
    for (const QString& entry : entries) {
        if (entry.section(';', 1) == name)
            return entry.section(';', 0, 0).toInt();
    }
    return 0;
}

// The main window on the template page, knob B2 current, control-change
// mode, with the keyboard emulator on the virtual MIDI system.
class PageRig {
public:
    PageRig()
    {
        installDeviceLink(m_api);
        m_window = std::make_unique<EditorMainWindow>(&m_api, false);
        m_page = m_window->editorTemplate();
        m_window->show();
        m_api.setInt(MemAddress(0, 0, MemAddress::ControlType), 1);
        m_page->knobButton(5)->click();
        QApplication::processEvents();
    }
    ~PageRig()
    {
        m_window.reset();
        m_api.closePorts();
    }

    bool goOnline()
    {
        const QString name = QStringLiteral("Varelo TK37/TK52");
        const QStringList inputs = m_api.inputPortNames();
        const QStringList outputs = m_api.outputPortNames();
        if (!m_api.openPorts(portId(inputs, name + "-1"), portId(inputs, name + "-5"), portId(outputs, name + "-5")))
            return false;
        m_api.setOnline(1);
        m_keyboard.waitIdle();
        m_keyboard.clearLog();
        return true;
    }

    // One edit: 10 and 11 in turn, so that every edit changes the value.
    void edit()
    {
        m_value = m_value == 10 ? 11 : 10;
        m_page->txtCCNumber->setValue(m_value);
    }
    void repaint() { QApplication::processEvents(); }
    bool edited() const
    {
        return m_api.valueRange(MemAddress(0, 0, 5, MemAddress::CcNumber)).value() == m_value
            && m_page->knobText(5)->text().startsWith(QString::asprintf("CC%03d", m_value));
    }
    kbemu::VirtualKeyboard& keyboard() { return m_keyboard; }

private:
    std::shared_ptr<pmidi::VirtualMidiBackend> m_midi = std::make_shared<pmidi::VirtualMidiBackend>();
    pmidi::ScopedBackend m_use{m_midi};
    kbemu::VirtualKeyboard m_keyboard{m_midi};
    RemoteMemAPI m_api;
    std::unique_ptr<EditorMainWindow> m_window;
    EditorTemplate* m_page = nullptr;
    int m_value = 10;
};

void BM_KnobEditOffline(benchmark::State& state)
{
    PageRig rig;
    for (auto _ : state) {
        rig.edit();
        rig.repaint();
    }
    if (!rig.edited())
        state.SkipWithError("the edit did not reach the memory and the cell");
}
BENCHMARK(BM_KnobEditOffline)->Unit(benchmark::kMicrosecond);

void BM_KnobEditOnline(benchmark::State& state)
{
    PageRig rig;
    if (!rig.goOnline()) {
        state.SkipWithError("the keyboard's ports did not open");
        return;
    }
    size_t expected = 0;
    for (auto _ : state) {
        rig.edit();
        rig.repaint();
        if (!rig.keyboard().waitReceived(++expected)) {
            state.SkipWithError("a parameter change did not arrive");
            return;
        }
    }
    if (rig.keyboard().receivedCount() != expected)
        state.SkipWithError("not exactly one message per edit");
}
BENCHMARK(BM_KnobEditOnline)->Unit(benchmark::kMicrosecond);

void BM_KnobEditToTheWire(benchmark::State& state)
{
    PageRig rig;
    if (!rig.goOnline()) {
        state.SkipWithError("the keyboard's ports did not open");
        return;
    }
    size_t expected = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        rig.edit();
        if (!rig.keyboard().waitReceived(++expected)) {
            state.SkipWithError("a parameter change did not arrive");
            return;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
        state.PauseTiming();
        rig.repaint();
        state.ResumeTiming();
    }
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    state.counters["p99_ms"] = samples[samples.size() * 99 / 100] * 1000.0;
    state.counters["max_ms"] = samples.back() * 1000.0;
}
BENCHMARK(BM_KnobEditToTheWire)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
