#include "ExtensionService.h"

#include "HostApplication.h"
#include "RemoteDevice.h"
#include "TextHelpers.h"

#include <cstring>

namespace Quendor {

using namespace Brannik;

namespace {

const char kActionCategory[] = "TK37/TK52";
const char kActionName[] = "Open Browser";

} // namespace

CommonBase_BRX::CommonBase_BRX() = default;

CommonBase_BRX::~CommonBase_BRX()
{
    // A service the host releases without terminate must not be called any
    // more: the worker is stopped already (release), every watch is dropped.
    stopReceiving();
    reset(0, false);
    {
        FLockGuard guard(&m_lock);
        for (uint8* buffer : m_received)
            freeSysExBuffer(buffer);
        m_received.clear();
    }
}

uint32 CommonBase_BRX::release()
{
    const uint32 left = m_refCount.releaseRef();
    if (left == 0) {
        // The worker calls into this object: it must be gone before any
        // destructor starts taking the object apart.
        stopReceiving();
        delete this;
    }
    return left;
}

tresult CommonBase_BRX::queryInterface(const TUID iid, void** obj)
{
    const InterfaceEntry entries[] = {
        {FUnknown::iid, static_cast<IPluginBase*>(this)},
        {IPluginBase::iid, static_cast<IPluginBase*>(this)},
        {IIdleHandler::iid, static_cast<IIdleHandler*>(this)},
        {IProjectNotification::iid, static_cast<IProjectNotification*>(this)},
        {IActionHandler::iid, static_cast<IActionHandler*>(this)},
        {IDependent::iid, static_cast<IDependent*>(this)},
    };
    return queryInterfaceTable(iid, obj, entries);
}

tresult CommonBase_BRX::initialize(FUnknown* context)
{
    if (!isHostSupported(context))
        return kResultFalse;
    TQueryPtr<IHostApplication> host(context);
    if (!host)
        return kResultFalse;
    // The process-wide pointer keeps the reference the query added.
    IHostApplication* application = host.take();
    if (IHostApplication* previous = exchangeHostApplication(application))
        previous->release();

    TQueryPtr<IHostInfo> info(context);
    if (info) {
        m_dawInfo.identifyEdition(info.get());
        m_dawInfo.decideNewerHost(m_newerHost);
    }
    setHost(application);
    if (TServicePtr<IProjectRegistry> projects(application); projects)
        projects->addNotification(static_cast<IProjectNotification*>(this));
    if (TServicePtr<IIdleRegistry> idle(application); idle)
        idle->addIdleHandler(static_cast<IIdleHandler*>(this));
    return kResultOk;
}

tresult CommonBase_BRX::terminate()
{
    IHostApplication* application = hostApplication();
    if (TServicePtr<ITerminateGuard> guard(application); guard && !guard->canTerminate())
        return kResultFalse;

    stopReceiving();
    // A project followed until now is followed again once the service is
    // initialised again (the host does not announce it a second time).
    if (m_mixerMonitor.isActive())
        m_pendingMixerWatch = true;
    // Nothing the host holds may lead back to this service once it is gone:
    // the mixer monitor stops and every watch is dropped.
    reset(0, false);
    if (TServicePtr<IProjectRegistry> projects(application); projects)
        projects->removeNotification(static_cast<IProjectNotification*>(this));
    if (application) {
        unregisterActions();
        if (TServicePtr<IIdleRegistry> idle(application); idle)
            idle->removeIdleHandler(static_cast<IIdleHandler*>(this));
        setHost(nullptr);
        if (IHostApplication* held = exchangeHostApplication(nullptr))
            held->release();
    }
    // Initialised again, the service starts over: receiving and the action
    // wait for the first idle call again.
    m_firstIdle = true;
    return kResultOk;
}

void CommonBase_BRX::onIdle()
{
    if (m_firstIdle) {
        if (!isDeviceAttached())
            return;
        startReceiving();
        registerActions();
        m_firstIdle = false;
        return;
    }
    // A worker the system could not start at the first idle call is tried
    // again: without it nothing from the keyboard would ever arrive.
    if (!m_receivingThread)
        startReceiving();
    if (m_pendingMixerWatch) {
        if (startMixerWatch())
            m_pendingMixerWatch = false;
        return;
    }
    if (serviceKnobs())
        return;
    if (m_receivedPending.load()) {
        FLockGuard guard(&m_lock);
        while (!m_received.empty()) {
            uint8* buffer = m_received.front();
            dispatchSysEx(buffer);
            freeSysExBuffer(buffer);
            m_received.pop_front();
        }
        m_receivedPending.store(false);
        return;
    }
    poll();
    if (m_pendingSelectionChange) {
        if (m_trackNameAnswered) {
            m_track = selectedTrack();
            m_channel = selectedChannel();
            onSelectionChanged();
            m_pendingSelectionChange = false;
        }
        return;
    }
    if (m_pendingInstrumentChange) {
        onInstrumentChanged();
        m_pendingInstrumentChange = false;
        return;
    }
    if (applyDelayedRebind())
        return;
    sendDirtyKnobValues();
}

void CommonBase_BRX::startReceiving()
{
    if (m_receivingThread)
        return;
    m_receivingThread = startReceivingThread(static_cast<IReceiver*>(this));
}

void CommonBase_BRX::stopReceiving()
{
    stopReceivingThread(m_receivingThread);
}

void CommonBase_BRX::receive(uint8* buffer)
{
    if (!buffer)
        return;
    FLockGuard guard(&m_lock);
    m_received.push_back(buffer);
    m_receivedPending.store(true);
}

void CommonBase_BRX::watch(FUnknown* object)
{
    if (!object)
        return;
    if (TServicePtr<IUpdateRegistry> registry(hostApplication()); registry)
        registry->addDependent(object, static_cast<IDependent*>(this));
}

void CommonBase_BRX::unwatch(FUnknown* object)
{
    if (!object)
        return;
    if (TServicePtr<IUpdateRegistry> registry(hostApplication()); registry)
        registry->removeDependent(object, static_cast<IDependent*>(this));
}

void CommonBase_BRX::dropParameter(IHostValue*& parameter)
{
    if (!parameter)
        return;
    unwatch(parameter);
    std::exchange(parameter, nullptr)->release();
}

void CommonBase_BRX::reset(int32 level, bool endEdit)
{
    if (level < 0 || level > 4)
        return;
    for (int32 knob = 0; knob < kKnobCount; ++knob)
        unbindKnob(knob, endEdit);
    if (level <= 3) {
        unwatch(m_insertSlot);
        m_insertSlot = nullptr;
        dropParameter(m_programParameter);
        m_instrument = nullptr;
    }
    if (level <= 2) {
        m_previousChannel = m_channel;
        m_channel = nullptr;
        m_track = nullptr;
        dropParameter(m_writeEnableParameter);
        dropParameter(m_outputParameter);
    }
    if (level == 0) {
        // The remembered selection is forgotten, but the host stays with the
        // tracker, so that the selection is followed again in the next
        // project.
        clearHost();
        m_mixerMonitor.stop();
        setChangesReported(false);
    }
}

void CommonBase_BRX::clearDisplay()
{
    if (m_displayCleared)
        return;
    reset(4, true);
    sendAllKnobNames();
    sendAllKnobValues();
    m_displayCleared = true;
}

bool CommonBase_BRX::isCurrentProject(IHostProject* project)
{
    TServicePtr<IProjectRegistry> projects(hostApplication());
    if (!projects)
        return false;
    IHostProject* current = projects->getCurrentProject();
    return current != nullptr && current == project;
}

void CommonBase_BRX::onProjectActivated(IHostProject*)
{
    m_pendingMixerWatch = true;
}

void CommonBase_BRX::onProjectClosed(IHostProject* project)
{
    if (!isCurrentProject(project))
        return;
    forget();
    reset(0, false);
    clearDisplay();
}

void CommonBase_BRX::onProjectDeactivated(IHostProject* project)
{
    if (!isCurrentProject(project))
        return;
    // The project stays: a knob gesture still open in it is ended, or its
    // parameter would stay in editing for good.
    reset(0, true);
    clearDisplay();
}

bool CommonBase_BRX::startMixerWatch()
{
    m_mixerMonitor.stop();
    setChangesReported(false);
    if (!m_mixerMonitor.start(static_cast<IDependent*>(this), hostApplication()))
        return false;
    const bool mixerWatched = m_mixerMonitor.watchMixer();
    const bool selectedWatched = m_mixerMonitor.watchSelected();
    // With both watched, the host reports every change of the track list
    // and of the selection: the idle poll need not search for them.
    setChangesReported(mixerWatched && selectedWatched);
    reset(1, true);
    VSelectedNotification::onUpdate(m_mixerMonitor.mixer(), IDependent::kChanged);
    return true;
}

void CommonBase_BRX::onChannelSelected(IHostObject*)
{
    reset(1, true);
    m_pendingSelectionChange = true;
}

void CommonBase_BRX::onChannelDeselected(IHostObject*)
{
    reset(1, true);
    // What stays selected (or nothing) is taken over at the next idle call:
    // the knobs must not be left unbound while the keyboard shows them.
    m_pendingSelectionChange = true;
}

void CommonBase_BRX::onTrackDeselected(ITrack*)
{
    reset(1, true);
    m_pendingSelectionChange = true;
}

void CommonBase_BRX::onTrackSelected(ITrack* track)
{
    TQueryPtr<ITrack> view(track);
    if (view && view->getChannel())
        return;
    reset(1, true);
    m_pendingSelectionChange = true;
}

void CommonBase_BRX::update(FUnknown* changedObject, int32 message)
{
    VSelectedNotification::onUpdate(changedObject, message);
    TQueryPtr<IHostObject> node(changedObject);
    TQueryPtr<IHostValue> value(changedObject);
    const bool isInsertSlot = node && m_insertSlot && node.get() == m_insertSlot;
    if (isInsertSlot || (value && m_outputParameter && value.get() == m_outputParameter)) {
        if (message == kChanged) {
            m_pendingInstrumentChange = true;
        } else if (message == kDestroyed) {
            reset(1, false);
            // The channel is taken over again from the selection: its
            // instrument now, or a cleared display.
            m_pendingSelectionChange = true;
        }
        return;
    }
    if (value && m_programParameter && value.get() == m_programParameter) {
        if (message == kChanged && refreshProgramNames())
            sendAllKnobNames();
        return;
    }
    if (value && m_writeEnableParameter && value.get() == m_writeEnableParameter) {
        if (message == kDestroyed)
            dropParameter(m_writeEnableParameter);
        return;
    }
    if (value)
        dispatchParameterUpdate(value.get(), message);
}

// ---------------------------------------------------------------------------
// TK_BRX

void TK_BRX::onIdle()
{
    CommonBase_BRX::onIdle();
    if (m_deviceReady) {
        sendChannelKind();
        m_deviceReady = false;
    }
}

bool TK_BRX::isHostSupported(FUnknown* context)
{
    if (!context)
        return false;
    TQueryPtr<IHostInfo> info(context);
    if (!info)
        return false;
    m_dawInfo.identifyEdition(info.get());
    return m_dawInfo.isSupportedHost();
}

void TK_BRX::registerActions()
{
    TServicePtr<ICommandManager> commands(hostApplication());
    if (!commands)
        return;
    commands->addActionHandler(static_cast<IActionHandler*>(this));
    commands->addAction(kActionCategory, kActionName);
}

void TK_BRX::unregisterActions()
{
    TServicePtr<ICommandManager> commands(hostApplication());
    if (!commands)
        return;
    commands->removeAction(kActionCategory, kActionName);
    commands->removeActionHandler(static_cast<IActionHandler*>(this));
}

tresult TK_BRX::onAction(const char* category, const char* name, bool query)
{
    if (!category || !name || std::strcmp(category, kActionCategory) != 0 ||
        std::strcmp(name, kActionName) != 0)
        return kResultFalse;
    if (query)
        return kResultOk;
    TServicePtr<ICommandManager> commands(hostApplication());
    if (!commands)
        return kResultOk;
    if (m_instrument && (isSynthChannel(m_channel) || isMidiChannel(m_channel)))
        commands->execute("Preset", kActionName);
    else
        commands->execute("Project", "Track Preset: Open Browser");
    return kResultOk;
}

} // namespace Quendor
