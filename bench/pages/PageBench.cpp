// A knob edit on the template page, as the user makes it: the control-change
// number of the current knob set through its text slider, written into the
// memory, told to every observer (the spin button, the page's LCD cell) and
// repainted. Offline, and online with the in-process keyboard emulator on
// the virtual MIDI system, where the time runs until the keyboard has taken
// the one parameter change.
//   BM_KnobEditOffline    widget, memory, observers and repaint
//   BM_KnobEditOnline     the same plus the parameter change on the wire
//   BM_KnobEditToTheWire  from the edit until the keyboard has the message
// The figure of each is its 99th percentile, p99_ms (the time column is the
// mean); p50_ms is the median and max_ms the slowest edit of the run. The
// machine is shared, so single outliers are the scheduler's.

#include "bench/support/TimeSamples.h"
#include "bench/support/WindowStartUp.h"
#include "device/KeyboardLink.h"
#include "memory/RemoteMemAPI.h"
#include "pages/EditorTemplate.h"
#include "shell/EditorMainWindow.h"
#include "tools/emulator/VirtualKeyboard.h"

#include "platform/midi/MidiApi.h"
#include "platform/midi/VirtualMidiBackend.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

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
// mode, with the keyboard emulator on the virtual MIDI system. The window's
// start-up, which follows its first paint, is over before anything is timed.
class PageRig {
public:
    PageRig()
    {
        installDeviceLink(m_api);
        m_window = std::make_unique<EditorMainWindow>(&m_api, false);
        m_page = m_window->editorTemplate();
        m_window->show();
        m_started = waitStartUp(m_window.get());
        m_api.setInt(MemAddress(MemAddress::EditArea, 0, MemAddress::ControlType), 1);
        m_page->knobButton(5)->click();
        QApplication::processEvents();
    }
    ~PageRig()
    {
        m_window.reset();
        m_api.closePorts();
    }

    // False if the window's start-up did not complete.
    bool started() const { return m_started; }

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
        return m_api.valueRange(MemAddress(MemAddress::EditArea, 0, 5, MemAddress::CcNumber)).value() == m_value
            && m_page->knobText(5)->text().startsWith(QString::asprintf("CC%03d", m_value));
    }
    kbemu::VirtualKeyboard& keyboard() { return m_keyboard; }

private:
    std::shared_ptr<pmidi::VirtualMidiBackend> m_midi = std::make_shared<pmidi::VirtualMidiBackend>();
    pmidi::ScopedBackend m_use {m_midi};
    kbemu::VirtualKeyboard m_keyboard {m_midi};
    RemoteMemAPI m_api;
    std::unique_ptr<EditorMainWindow> m_window;
    EditorTemplate* m_page = nullptr;
    int m_value = 10;
    bool m_started = false;
};

void BM_KnobEditOffline(benchmark::State& state)
{
    PageRig rig;
    if (!rig.started()) {
        state.SkipWithError("the window's start-up did not complete within 30 s");
        return;
    }
    benchsupport::TimeSamples times;
    for (auto _ : state) {
        times.start();
        rig.edit();
        rig.repaint();
        times.stop();
    }
    if (!rig.edited())
        state.SkipWithError("the edit did not reach the memory and the cell");
    times.report(state);
}
BENCHMARK(BM_KnobEditOffline)->Unit(benchmark::kMicrosecond);

void BM_KnobEditOnline(benchmark::State& state)
{
    PageRig rig;
    if (!rig.started()) {
        state.SkipWithError("the window's start-up did not complete within 30 s");
        return;
    }
    if (!rig.goOnline()) {
        state.SkipWithError("the keyboard's ports did not open");
        return;
    }
    size_t expected = 0;
    benchsupport::TimeSamples times;
    for (auto _ : state) {
        times.start();
        rig.edit();
        rig.repaint();
        if (!rig.keyboard().waitReceived(++expected)) {
            state.SkipWithError("a parameter change did not arrive");
            return;
        }
        times.stop();
    }
    if (rig.keyboard().receivedCount() != expected)
        state.SkipWithError("not exactly one message per edit");
    times.report(state);
}
BENCHMARK(BM_KnobEditOnline)->Unit(benchmark::kMicrosecond);

void BM_KnobEditToTheWire(benchmark::State& state)
{
    PageRig rig;
    if (!rig.started()) {
        state.SkipWithError("the window's start-up did not complete within 30 s");
        return;
    }
    if (!rig.goOnline()) {
        state.SkipWithError("the keyboard's ports did not open");
        return;
    }
    size_t expected = 0;
    benchsupport::TimeSamples times;
    for (auto _ : state) {
        times.start();
        rig.edit();
        if (!rig.keyboard().waitReceived(++expected)) {
            state.SkipWithError("a parameter change did not arrive");
            return;
        }
        state.SetIterationTime(times.stop());
        state.PauseTiming();
        rig.repaint();
        state.ResumeTiming();
    }
    times.report(state);
}
BENCHMARK(BM_KnobEditToTheWire)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
