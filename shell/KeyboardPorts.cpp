// The main window's keyboard ports: the list of usable keyboards built from
// the system's MIDI port names, the choice of one (at start-up and from the
// Setup and synchronisation overlays), the opening of its three ports and
// the watch for a keyboard that goes away and comes back.
#include "KeyboardPorts.h"

#include "EditorMainWindow.h"
#include "shell/overlays/AutoSync.h"
#include "ui/ShellDefinitions.h"

#include "device/ConnectionWatcher.h"
#include "memory/RemoteMemAPI.h"

#include <QMap>
#include <QRegExp>
#include <QTimer>

using namespace MainWindowDefinitions;

namespace {

// The keyboard's port numbers in each direction: exactly these.
const int KeyboardPortCount = 5;
const int WatcherPortNumber = 1;
const int SysExPortNumber = 5;

enum Direction { Input = 0, Output = 1 };

// Port number -> device index, per direction, per port name.
using PortNumbers = QMap<int, int>;
struct DirectionPorts {
    PortNumbers numbers[2];
};
using PortsByName = QMap<QString, DirectionPorts>;

// Splits "<device index>;<name>-<port number>" into its parts; false for a
// record of any other form.
bool splitPortRecord(const QString& record, int* deviceIndex, QString* name, int* portNumber)
{
    const int separator = record.indexOf(PortIndexSeparator);
    if (separator < 1)
        return false;
    bool ok = false;
    *deviceIndex = record.left(separator).toInt(&ok);
    if (!ok)
        return false;
    const QString rest = record.mid(separator + PortIndexSeparator.size());
    if (rest.isEmpty())
        return false;
    const int dash = rest.lastIndexOf(PortNumberSeparator);
    if (dash < 1)
        return false;
    *name = rest.left(dash);
    *portNumber = rest.mid(dash + PortNumberSeparator.size()).toInt(&ok);
    return ok && !name->isEmpty();
}

// The keyboard's name, ports 1..5 and nothing else in both directions.
bool isUsableKeyboard(const QString& name, const DirectionPorts& ports)
{
    QRegExp pattern = KeyboardPortPattern;
    if (pattern.indexIn(name) < 0)
        return false;
    for (const PortNumbers& numbers : ports.numbers) {
        if (numbers.size() != KeyboardPortCount)
            return false;
        for (int n = 1; n <= KeyboardPortCount; ++n) {
            if (!numbers.contains(n))
                return false;
        }
    }
    return true;
}

} // namespace

KeyboardPorts::KeyboardPorts(EditorMainWindow& window) : m_window(window) {}

KeyboardPorts::~KeyboardPorts() = default;

RemoteMemAPI* KeyboardPorts::api() const
{
    return m_window.memApi();
}

void KeyboardPorts::buildPortList()
{
    // The choice is kept by name: other keyboards that came or went since
    // the list was built would otherwise shift it onto another keyboard, or
    // past the end of the list.
    const QString chosen = m_portIndex > 0 ? m_portNames.value(m_portIndex) : QString();
    const bool wasAbsent = isAbsent(chosen);
    m_portEntries = usableKeyboards();
    if (!chosen.isEmpty()) {
        auto place = m_portEntries.begin();
        while (place != m_portEntries.end() && place->name < chosen)
            ++place;
        if (place == m_portEntries.end() || place->name != chosen) {
            PortEntry absent;
            absent.name = chosen;
            absent.inputPort1 = absent.inputPort5 = absent.outputPort5 = -1;
            absent.present = false;
            m_portEntries.insert(place, absent);
        }
    }
    m_portNames.clear();
    m_portNames.append(NotAssignedPortName);
    for (const PortEntry& entry : qAsConst(m_portEntries))
        m_portNames.append(entry.name);
    if (!chosen.isEmpty())
        m_portIndex = m_portNames.indexOf(chosen);
    if (isAbsent(chosen) != wasAbsent)
        emit m_window.keyboardPresenceChanged();
}

bool KeyboardPorts::isAbsent(const QString& name) const
{
    for (const PortEntry& entry : m_portEntries) {
        if (entry.name == name)
            return !entry.present;
    }
    return false;
}

bool KeyboardPorts::isListed(const QString& name) const
{
    for (const PortEntry& entry : usableKeyboards()) {
        if (entry.name == name)
            return true;
    }
    return false;
}

QList<PortEntry> KeyboardPorts::usableKeyboards() const
{
    // Ordered by name, so that several keyboards always come in one order
    // and the start-up fallback always takes the same one.
    PortsByName keyboards;
    const QStringList records[2] = {api()->inputPortNames(), api()->outputPortNames()};
    for (int direction : {Input, Output}) {
        for (const QString& record : records[direction]) {
            int deviceIndex = 0;
            int portNumber = 0;
            QString name;
            if (splitPortRecord(record, &deviceIndex, &name, &portNumber))
                keyboards[name].numbers[direction][portNumber] = deviceIndex;
        }
    }

    QList<PortEntry> entries;
    for (auto it = keyboards.cbegin(); it != keyboards.cend(); ++it) {
        if (!isUsableKeyboard(it.key(), it.value()))
            continue;
        PortEntry entry;
        entry.name = it.key();
        entry.inputPort1 = it.value().numbers[Input].value(WatcherPortNumber);
        entry.inputPort5 = it.value().numbers[Input].value(SysExPortNumber);
        entry.outputPort5 = it.value().numbers[Output].value(SysExPortNumber);
        entries.append(entry);
    }
    return entries;
}

void KeyboardPorts::choosePortAtStartUp()
{
    m_portIndex = m_portNames.indexOf(m_window.m_editorSettings.portName());
    if (m_portIndex == 0)
        return;
    if (m_portIndex < 0) {
        if (m_portNames.size() >= 2) {
            m_portIndex = 1;
        } else {
            m_portIndex = 0;
            m_window.showPortNotFound();
            return;
        }
    }
    openChosenPorts();
}

void KeyboardPorts::openChosenPorts()
{
    // The list may be older than the devices (a keyboard that went away and
    // came back has new devices under its name): the chosen keyboard's
    // ports are looked up afresh, and one the system does not list is not
    // opened (and nothing of a keyboard open before stays open).
    if (refreshChosenEntry()) {
        m_portsOpen = openEntryPorts();
    } else {
        api()->closePorts();
        m_portsOpen = false;
    }
    if (!m_portsOpen) {
        m_failedPortName = m_portNames.at(m_portIndex);
        m_window.showPortOpenError(m_failedPortName);
    }
}

bool KeyboardPorts::refreshChosenEntry()
{
    const QString name = m_portNames.value(m_portIndex);
    for (const PortEntry& entry : usableKeyboards()) {
        if (entry.name == name) {
            const bool cameBack = !m_portEntries.at(m_portIndex - 1).present;
            m_portEntries[m_portIndex - 1] = entry;
            if (cameBack)
                emit m_window.keyboardPresenceChanged();
            return true;
        }
    }
    return false;
}

bool KeyboardPorts::openEntryPorts()
{
    const PortEntry& entry = m_portEntries.at(m_portIndex - 1);
    m_openInputPort1 = entry.inputPort1;
    m_openInputPort5 = entry.inputPort5;
    m_openOutputPort5 = entry.outputPort5;
    const bool opened = api()->openPorts(m_openInputPort1, m_openInputPort5, m_openOutputPort5);
    if (opened) {
        if (entry.name == m_gonePortName)
            m_gonePortName.clear();
        // A port error still held back behind an overlay is no longer true:
        // shown later, it would tell of a failure over a keyboard that is
        // open.
        m_window.m_overlayBook.portOpenErrorDeferred = false;
    }
    return opened;
}

// --- A keyboard that goes away and comes back ----------------------------------

void KeyboardPorts::startKeyboardPortCheck()
{
    m_portCheckTimer = std::make_unique<QTimer>();
    m_portCheckTimer->setInterval(ConnectionWatcher::PeriodMs);
    QObject::connect(m_portCheckTimer.get(), &QTimer::timeout, [this] { checkKeyboardPorts(); });
    m_portCheckTimer->start();
}

int KeyboardPorts::checkInterval() const
{
    return m_portCheckTimer ? m_portCheckTimer->interval() : 0;
}

void KeyboardPorts::setCheckInterval(int ms)
{
    if (m_portCheckTimer)
        m_portCheckTimer->start(ms);
}

void KeyboardPorts::checkKeyboardPorts()
{
    if (m_portsOpen && api()->deviceLink().portsGone())
        dropGonePorts();
    if (!m_portsOpen && !m_gonePortName.isEmpty())
        reopenGonePorts();
}

void KeyboardPorts::dropGonePorts()
{
    // A transfer over them can never end: it fails now rather than at its
    // time-out, and Retry opens the ports anew.
    if (AutoSync* sync = m_window.autoSyncOverlay(); sync && sync->isTransferring())
        sync->abortTransfer();
    m_gonePortName = m_portNames.value(m_portIndex);
    api()->closePorts();
    m_portsOpen = false;
    api()->setOnline(0);
    // Whatever comes back under that name may hold other templates.
    forgetKeyboardContent();
    // Away now, wherever the choice is shown.
    if (m_portIndex > 0 && m_portEntries.at(m_portIndex - 1).present) {
        m_portEntries[m_portIndex - 1].present = false;
        emit m_window.keyboardPresenceChanged();
    }
}

bool KeyboardPorts::reopenGonePorts()
{
    // Back once the system lists the keyboard's ports again. While it is
    // away the choice keeps naming it (a rebuilt list keeps it by name).
    if (m_portIndex <= 0 || m_portNames.value(m_portIndex) != m_gonePortName || !refreshChosenEntry())
        return false;
    m_portsOpen = openEntryPorts();
    if (!m_portsOpen) {
        // Tried again at the next check, without a message each time.
        api()->closePorts();
        return false;
    }
    // Its Active Sensing starts the synchronisation, as at start-up.
    api()->setOnline(0);
    api()->setActivationWatch(true);
    return true;
}

void KeyboardPorts::selectPort(int index)
{
    // An index the list does not have chooses nothing.
    if (index >= m_portNames.size())
        return;
    // Ports whose keyboard went away count as closed: choosing that keyboard
    // (a start or Retry of the synchronisation) opens its ports anew.
    if (m_portsOpen && api()->deviceLink().portsGone())
        dropGonePorts();

    bool apply = false;
    if (index > 0 && index == m_portIndex && m_portNames.value(index) == m_gonePortName && !isListed(m_gonePortName)) {
        // The keyboard that went away, chosen again while it is still away:
        // there is nothing to open. It stays chosen, and the check opens it
        // once the system lists it again.
        apply = false;
    } else if (m_portIndex > 0 && index <= 0) {
        apply = true;
    } else if (m_portIndex <= 0 && index > 0) {
        apply = true;
    } else if (m_portIndex > 0 && index > 0) {
        // A keyboard that shares a port with the open ones is the keyboard
        // already open and stays as it is. While no port is open (the last
        // open failed) there is nothing to share: the choice is tried again.
        const PortEntry& entry = m_portEntries.at(index - 1);
        apply = !m_portsOpen
            || (entry.inputPort1 != m_openInputPort1 && entry.inputPort5 != m_openInputPort5
                && entry.outputPort5 != m_openOutputPort5);
    }

    if (apply) {
        m_portIndex = index;
        // Another choice ends the wait for a keyboard that went away.
        if (m_portNames.value(index) != m_gonePortName)
            m_gonePortName.clear();
        if (index <= 0) {
            api()->closePorts();
            m_portsOpen = false;
        } else {
            openChosenPorts();
        }
        api()->setOnline(0);
        forgetKeyboardContent();
    }

    m_window.m_editorSettings.savePortName(m_portNames.value(qMax(m_portIndex, 0)));
    if (!api()->isOnline())
        api()->setActivationWatch(true);
}

void KeyboardPorts::forgetKeyboardContent()
{
    api()->bankAvailableRange(2).setValue(0);
    api()->bankAvailableRange(3).setValue(0);
    if (m_storedOrigin == StoredOrigin::Keyboard) {
        m_storedOrigin = StoredOrigin::None;
        // A synchronisation already built (its failure screen, where the
        // other keyboard was picked) or waiting to be shown chose to send
        // them while they were this keyboard's: they would overwrite the
        // stored templates of the keyboard chosen now.
        if (AutoSync* sync = m_window.autoSyncOverlay())
            sync->sendEditTemplatesOnly();
        m_window.m_overlayBook.deferredEditOnly = true;
    }
    m_window.updatesMenuEnabled();
}
