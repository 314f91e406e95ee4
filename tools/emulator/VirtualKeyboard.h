#pragma once
// The keyboard emulator on the in-process virtual MIDI system, for tests:
//
//   auto midi = std::make_shared<pmidi::VirtualMidiBackend>();
//   pmidi::ScopedBackend use(midi);
//   kbemu::VirtualKeyboard keyboard(midi);     // "Varelo TK37/TK52-1" .. "-5"
//   keyboard.setTemplate(kbemu::Memory::Stored, 3, record);
//   ... the editor opens the ports and runs a request-all ...
//   keyboard.waitIdle();
//   EXPECT_TRUE(keyboard.violations().empty());
//
// The keyboard's five inputs are the virtual outputs the editor writes to
// (their listeners feed the emulator), its five outputs the virtual inputs
// the editor reads: Active Sensing on "-1", SysEx answers on "-5". A message
// sent while the editor has not opened and started the input is lost, as on
// a cable with nobody listening (counted as undelivered). A keyboard that
// made its own devices can be unplugged and plugged in again (vanish,
// comeBack).

#include "tools/emulator/KeyboardEmulator.h"

#include "platform/midi/VirtualMidiBackend.h"

#include <memory>
#include <vector>

namespace kbemu {

class VirtualKeyboard : public KeyboardEmulator {
public:
    // Adds the five input and the five output devices to the backend (inputs
    // first, in port order) and starts.
    explicit VirtualKeyboard(const std::shared_ptr<pmidi::VirtualMidiBackend>& backend, Options options = Options());
    // Plays on devices that exist already: `toEditor` are the five devices
    // the editor reads (the keyboard's outputs 1..5), `fromEditor` the five it
    // writes (the keyboard's inputs 1..5). Their listeners are taken over.
    VirtualKeyboard(std::vector<std::shared_ptr<pmidi::VirtualInputPort>> toEditor,
                    std::vector<std::shared_ptr<pmidi::VirtualOutputPort>> fromEditor, Options options = Options());
    // Stops sending and detaches from the devices (they stay in the backend).
    ~VirtualKeyboard() override;

    // The device the editor reads for keyboard output 1..5, and the one it
    // writes for keyboard input 1..5; null for another number.
    std::shared_ptr<pmidi::VirtualInputPort> toEditor(int port) const;
    std::shared_ptr<pmidi::VirtualOutputPort> fromEditor(int port) const;

    // The keyboard is unplugged: it stops (see KeyboardEmulator::stop) and
    // its ten devices leave the MIDI system; handles the editor holds on
    // them receive nothing more and their sends fail. False for a keyboard
    // on devices given to it (it cannot make new ones) or one already gone.
    bool vanish();
    // Plugged in again: ten new devices under the same names (at the end of
    // the system's lists, so with new port numbers), and it starts again
    // with the memory it had. False unless it had vanished.
    bool comeBack();
    bool isGone() const { return m_gone; }

private:
    // Keeps listener calls away from a keyboard that is going away.
    struct Gate {
        std::mutex mutex;
        KeyboardEmulator* keyboard = nullptr;
    };

    void attach();
    void addDevices();

    // Set when the keyboard made its own devices (and can make them again).
    std::shared_ptr<pmidi::VirtualMidiBackend> m_backend;
    bool m_gone = false;
    std::vector<std::shared_ptr<pmidi::VirtualInputPort>> m_toEditor;
    std::vector<std::shared_ptr<pmidi::VirtualOutputPort>> m_fromEditor;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
};

} // namespace kbemu
