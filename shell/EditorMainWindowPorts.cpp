// The main window's keyboard ports: the list of usable keyboards built from
// the system's MIDI port names, the choice of one (at start-up and from the
// Setup and synchronisation overlays) and the opening of its three ports.
#include "EditorMainWindow.h"

#include "AutoSync.h"
#include "ShellDefinitions.h"

#include "device/ConnectionWatcher.h"
#include "memory/RemoteMemAPI.h"

#include <QMap>
#include <QRegExp>
#include <QTimer>

using namespace MainWindowDefinitions;

namespace {

const QString PortNameKey = QStringLiteral("PortName");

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
using KeyboardPorts = QMap<QString, DirectionPorts>;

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

void EditorMainWindow::buildPortList()
{
    portEntries = usableKeyboards();
    portNames.clear();
    portNames.append(NotAssignedPortName);
    for (const PortEntry& entry : qAsConst(portEntries))
        portNames.append(entry.name);
}

QList<PortEntry> EditorMainWindow::usableKeyboards() const
{
    // Ordered by name, so that several keyboards always come in one order
    // and the start-up fallback always takes the same one.
    KeyboardPorts keyboards;
    const QStringList records[2] = {api->inputPortNames(), api->outputPortNames()};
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

void EditorMainWindow::choosePortAtStartUp()
{
    portIndex = portNames.indexOf(editorSettings.store().value(PortNameKey).toString());
    if (portIndex == 0)
        return;
    if (portIndex < 0) {
        if (portNames.size() >= 2) {
            portIndex = 1;
        } else {
            portIndex = 0;
            showPortNotFound();
            return;
        }
    }
    openChosenPorts();
}

void EditorMainWindow::openChosenPorts()
{
    // The list may be older than the devices (a keyboard that went away and
    // came back has new devices under its name): the chosen keyboard's
    // ports are looked up afresh, and one the system does not list is not
    // opened (and nothing of a keyboard open before stays open).
    if (refreshChosenEntry()) {
        portsOpen = openEntryPorts();
    } else {
        api->closePorts();
        portsOpen = false;
    }
    if (!portsOpen) {
        failedPortName = portNames.at(portIndex);
        showPortOpenError(failedPortName);
    }
}

bool EditorMainWindow::refreshChosenEntry()
{
    const QString name = portNames.value(portIndex);
    for (const PortEntry& entry : usableKeyboards()) {
        if (entry.name == name) {
            portEntries[portIndex - 1] = entry;
            return true;
        }
    }
    return false;
}

bool EditorMainWindow::openEntryPorts()
{
    const PortEntry& entry = portEntries.at(portIndex - 1);
    openInputPort1 = entry.inputPort1;
    openInputPort5 = entry.inputPort5;
    openOutputPort5 = entry.outputPort5;
    const bool opened = api->openPorts(openInputPort1, openInputPort5, openOutputPort5);
    if (opened && entry.name == gonePortName)
        gonePortName.clear();
    return opened;
}

// --- A keyboard that goes away and comes back ----------------------------------

void EditorMainWindow::startKeyboardPortCheck()
{
    portCheckTimer = new QTimer(this);
    portCheckTimer->setInterval(ConnectionWatcher::kPeriodMs);
    connect(portCheckTimer, &QTimer::timeout, this, &EditorMainWindow::checkKeyboardPorts);
    portCheckTimer->start();
}

int EditorMainWindow::keyboardPortCheckInterval() const
{
    return portCheckTimer ? portCheckTimer->interval() : 0;
}

void EditorMainWindow::setKeyboardPortCheckInterval(int ms)
{
    if (portCheckTimer)
        portCheckTimer->start(ms);
}

void EditorMainWindow::checkKeyboardPorts()
{
    if (portsOpen && api->deviceLink().portsGone())
        dropGonePorts();
    if (!portsOpen && !gonePortName.isEmpty())
        reopenGonePorts();
}

void EditorMainWindow::dropGonePorts()
{
    // A transfer over them can never end: it fails now rather than at its
    // time-out, and Retry opens the ports anew.
    if (AutoSync* sync = autoSyncOverlay(); sync && sync->isTransferring())
        sync->abortTransfer();
    gonePortName = portNames.value(portIndex);
    api->closePorts();
    portsOpen = false;
    api->setOnline(0);
    // Whatever comes back under that name may hold other templates.
    forgetKeyboardContent();
}

bool EditorMainWindow::reopenGonePorts()
{
    // Back once the system lists the keyboard's ports again. The list of
    // choices is rebuilt only then, so that while the keyboard is away the
    // index of the choice keeps naming it.
    if (portNames.value(portIndex) != gonePortName) {
        bool listed = false;
        for (const PortEntry& entry : usableKeyboards())
            listed = listed || entry.name == gonePortName;
        if (!listed)
            return false;
        buildPortList();
        portIndex = portNames.indexOf(gonePortName);
    }
    if (portIndex <= 0 || !refreshChosenEntry())
        return false;
    portsOpen = openEntryPorts();
    if (!portsOpen) {
        // Tried again at the next check, without a message each time.
        api->closePorts();
        return false;
    }
    // Its Active Sensing starts the synchronisation, as at start-up.
    api->setOnline(0);
    api->setActivationWatch(true);
    return true;
}

void EditorMainWindow::selectPort(int index)
{
    // An index the list does not have chooses nothing.
    if (index >= portNames.size())
        return;
    // Ports whose keyboard went away count as closed: choosing that keyboard
    // (a start or Retry of the synchronisation) opens its ports anew.
    if (portsOpen && api->deviceLink().portsGone())
        dropGonePorts();

    bool apply = false;
    if (portIndex > 0 && index <= 0) {
        apply = true;
    } else if (portIndex <= 0 && index > 0) {
        apply = true;
    } else if (portIndex > 0 && index > 0) {
        // A keyboard that shares a port with the open ones is the keyboard
        // already open and stays as it is. While no port is open (the last
        // open failed) there is nothing to share: the choice is tried again.
        const PortEntry& entry = portEntries.at(index - 1);
        apply = !portsOpen
            || (entry.inputPort1 != openInputPort1 && entry.inputPort5 != openInputPort5
                && entry.outputPort5 != openOutputPort5);
    }

    if (apply) {
        portIndex = index;
        // Another choice ends the wait for a keyboard that went away.
        if (portNames.value(index) != gonePortName)
            gonePortName.clear();
        if (index <= 0) {
            api->closePorts();
            portsOpen = false;
        } else {
            openChosenPorts();
        }
        api->setOnline(0);
        forgetKeyboardContent();
    }

    editorSettings.store().setValue(PortNameKey, portNames.value(qMax(portIndex, 0)));
    if (!api->isOnline())
        api->setActivationWatch(true);
}
