/*
 * Finds the keyboard among the host's MIDI ports and has the host create remote devices for it. A
 * detection scans the ports into input and output pairs, then either accepts a device that is
 * already registered or creates one per pair. Success sets a process-wide flag, which makes later
 * detectors refuse to initialise. The host pointer must therefore be stored before a detector is
 * initialised.
 */
#include "KeyboardDetection.h"

#include "HostApplication.h"
#include "TextHelpers.h"
#include "extension/interfaces/ClassIds.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace Quendor {

using namespace Brannik;

// The scan in TK_Detect::detect passes the entry count as a literal 2, so the array size and that
// argument must change together.
const PortNameEntry KeyboardPortNames[2] = {
    {"Varelo TK Series", 2},
    {"Varelo TK37/TK52", 2},
};

const char KeyboardDeviceName[] = "Varelo TK37/TK52";

namespace {

// Atomic because it is shared by all detector objects in the process: detect sets it and
// initialize reads it.
std::atomic<bool> g_deviceCreated {false};

const char DetectorCategory[] = "Remote Devices";
const char DetectorKind[] = "Plug and Play";

} // namespace

bool deviceCreated()
{
    return g_deviceCreated.load();
}

bool portNameMatches(const char* portName, const PortNameEntry* list, int32 count)
{
    if (!portName || !list)
        return false;
    for (int32 i = 0; i < count; ++i) {
        char wanted[256];
        // Builds the text to look for, such as "Varelo TK Series-2" for the first entry.
        std::snprintf(wanted, sizeof(wanted), "%s-%d", list[i].name ? list[i].name : "", list[i].portNumber);
        if (containsText(portName, wanted, true))
            return true;
    }
    return false;
}

bool DeviceSetupManager::scanMidiPorts(const PortNameEntry* list, int32 count)
{
    if (!m_host || !list || count <= 0)
        return false;
    TServicePtr<IMidiPortList> ports(m_host);
    if (!ports)
        return false;

    std::vector<IMidiPort*> inputs;
    std::vector<IMidiPort*> outputs;
    // The count is asked again at every step: the host may change its list.
    for (int32 i = 0; i < ports->countPorts(); ++i) {
        IMidiPort* port = ports->getPort(i);
        if (!port)
            continue;
        // Ports that lack either attribute are passed over before their name is looked at.
        if (!port->hasAttribute("midi") || !port->hasAttribute("system"))
            continue;
        const char16* name = port->getName();
        if (!name)
            continue;
        if (!portNameMatches(toStdString16(name).c_str(), list, count))
            continue;
        (port->isInput() ? inputs : outputs).push_back(port);
    }

    // Starts from an empty list, so a repeated scan does not add the same pairs twice.
    m_pairs.clear();
    for (IMidiPort* input : inputs) {
        const char16* inputName = input->getName();
        for (IMidiPort* output : outputs) {
            // The first output with the input's name completes the pair; an input without such an
            // output is dropped.
            if (equalsText16(inputName, output->getName(), false)) {
                m_pairs.push_back({input, output});
                break;
            }
        }
    }
    return !m_pairs.empty();
}

bool DeviceSetupManager::isDeviceRegistered(const char* name)
{
    if (!m_host || !name)
        return false;
    TServicePtr<IRemoteDeviceManager> manager(m_host);
    // The found object is the host's; it is not released.
    return manager && manager->findDevice(name, 0) != nullptr;
}

tresult DeviceSetupManager::createRemoteDevices(const uint8* classId)
{
    if (!m_host || !classId)
        return InvalidArgument;
    TServicePtr<IRemoteDeviceManager> manager(m_host);
    if (!manager)
        return NoInterface;
    // One device that gets its ports is enough to turn this into ResultOk, and a later failure
    // does not turn it back. With no pairs it stays ResultFalse.
    tresult result = ResultFalse;
    for (std::size_t i = 0; i < m_pairs.size(); ++i) {
        // The created object is the host's; it is not released.
        FUnknown* device = manager->createDevice(classId, static_cast<int32>(i), true);
        TQueryPtr<IPortAssignment> link(device);
        // A device that offers no port assignment is skipped and does not count as a success.
        if (!link)
            continue;
        link->assignPort(m_pairs[i].input);
        link->assignPort(m_pairs[i].output);
        result = ResultOk;
    }
    return result;
}

// ---------------------------------------------------------------------------
// TK_Detect

tresult TK_Detect::queryInterface(const TUID iid, void** obj)
{
    // FUnknown is answered through the same base as IPluginBase, so repeated queries for it give
    // one identical pointer, by which callers can compare objects.
    const InterfaceEntry entries[] = {
        {FUnknown::iid, static_cast<IPluginBase*>(this)},
        {IPluginBase::iid, static_cast<IPluginBase*>(this)},
        {IDetector::iid, static_cast<IDetector*>(this)},
    };
    return queryInterfaceTable(iid, obj, entries);
}

tresult TK_Detect::initialize(FUnknown*)
{
    if (!hostApplication() || deviceCreated())
        return ResultFalse;
    return ResultOk;
}

tresult TK_Detect::terminate()
{
    return ResultOk;
}

tresult TK_Detect::detect()
{
    tresult result = ResultFalse;
    DeviceSetupManager manager(hostApplication());
    if (manager.scanMidiPorts(KeyboardPortNames, 2)) {
        // A registered device counts as detected; creating again would give the host a second one
        // for the same keyboard.
        if (manager.isDeviceRegistered(KeyboardDeviceName))
            result = ResultOk;
        else
            result = manager.createRemoteDevices(RemoteDeviceClassId);
    }
    if (result == ResultOk)
        g_deviceCreated.store(true);
    return result;
}

tresult TK_Detect::getDetectorInfo(DetectorInfo* record)
{
    if (!record)
        return InvalidArgument;
    record->category = DetectorCategory;
    record->kind = DetectorKind;
    return ResultOk;
}

} // namespace Quendor
