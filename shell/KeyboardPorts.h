#pragma once

// The main window's keyboard ports: the list of usable keyboards built from
// the system's MIDI port names, the choice of one (at start-up and from the
// Setup and synchronisation overlays), the opening of its three ports, the
// watch for a keyboard that goes away and comes back, and where the editor's
// stored templates came from, which a change of keyboard makes stale. GUI
// thread only.

#include "PortEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class EditorMainWindow;
class QTimer;
class RemoteMemAPI;

class KeyboardPorts {
public:
    explicit KeyboardPorts(EditorMainWindow& window);
    ~KeyboardPorts();

    // --- The list and the choice --------------------------------------------
    // Rebuilds the usable keyboards and the choices shown to the user from
    // the system's ports now: entry 0 is "Not Assigned", entry i the name of
    // keyboard i - 1. The chosen keyboard keeps its place by name, also
    // while the system does not list it (it is then marked absent).
    void buildPortList();
    // After buildPortList at start-up: opens the remembered keyboard, or the
    // first one found when it is missing; "Not Assigned" opens none.
    void choosePortAtStartUp();
    // Makes choice index the chosen keyboard (0 none), opens or closes
    // ports and remembers the choice.
    void selectPort(int index);

    QList<PortEntry> entries() const { return m_portEntries; }
    QStringList portNames() const { return m_portNames; }
    // The choice of that name is the chosen keyboard, kept in the list while
    // the system does not list it.
    bool isAbsent(const QString& name) const;
    int portIndex() const { return m_portIndex; }
    bool areOpen() const { return m_portsOpen; }
    // The keyboard whose ports failed to open last.
    QString failedPortName() const { return m_failedPortName; }

    // --- A keyboard that goes away and comes back ---------------------------
    // Starts the check below at the connection watcher's period.
    void startKeyboardPortCheck();
    // Every period of the connection watcher: ports whose keyboard went away
    // (switched off, unplugged, its program stopped) are closed, a transfer
    // over them fails at once, and what was received from it is forgotten;
    // once the system lists that keyboard's ports again they are opened anew
    // and its Active Sensing starts a synchronisation.
    void checkKeyboardPorts();
    // The keyboard whose ports went away and are awaited, else empty.
    QString awaitedKeyboard() const { return m_gonePortName; }
    // 0 until the check has started.
    int checkInterval() const;
    void setCheckInterval(int ms);

    // --- Where the editor's stored templates came from ----------------------
    // The synchronisation took the keyboard's stored templates over.
    void storedTemplatesReceived() { m_storedOrigin = StoredOrigin::Keyboard; }
    // A bank file, the library page or Store made them the editor's own.
    void storedTemplatesMadeOwn() { m_storedOrigin = StoredOrigin::User; }
    // They are the editor's own or came from the keyboard now chosen, not
    // the blank templates of the start or another keyboard's: only then do
    // they go to the keyboard.
    bool holdsStoredTemplates() const { return m_storedOrigin != StoredOrigin::None; }

private:
    RemoteMemAPI* api() const;
    // The usable keyboards the system lists now.
    QList<PortEntry> usableKeyboards() const;
    bool isListed(const QString& name) const;
    // Opens the three ports of the chosen keyboard (portIndex above 0); a
    // refusal is reported with the port-open error.
    void openChosenPorts();
    // The chosen keyboard's entry with the device indexes of the system's
    // list now; false when the system does not list it.
    bool refreshChosenEntry();
    bool openEntryPorts();
    void dropGonePorts();
    bool reopenGonePorts();
    // Another keyboard, or the same one's ports anew: what was received
    // belongs to the keyboard it came from, so the next synchronisation
    // receives first, and the stored templates received from it are no
    // longer this keyboard's.
    void forgetKeyboardContent();

    EditorMainWindow& m_window;
    QList<PortEntry> m_portEntries;
    QStringList m_portNames;
    int m_portIndex = 0;
    // The system device indexes of the ports opened last.
    int m_openInputPort1 = 0;
    int m_openInputPort5 = 0;
    int m_openOutputPort5 = 0;
    bool m_portsOpen = false;
    QString m_failedPortName;
    QString m_gonePortName;
    std::unique_ptr<QTimer> m_portCheckTimer;
    enum class StoredOrigin { None, Keyboard, User };
    StoredOrigin m_storedOrigin = StoredOrigin::None;
};
