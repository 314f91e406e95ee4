#include "ExtensionService.h"

#include "HostApplication.h"
#include "RemoteDevice.h"
#include "TextHelpers.h"

#include <cstdio>
#include <cstring>

namespace Quendor {

using namespace Brannik;

namespace {

const char ActionCategory[] = "TK37/TK52";
const char ActionName[] = "Open Browser";

constexpr int32 KnobNameLength = 24;
constexpr int32 ValueTextLength = 8;
constexpr int32 TrackNameLength = 12;

} // namespace

CommonBase_BRX::CommonBase_BRX() = default;

CommonBase_BRX::~CommonBase_BRX()
{
    // A service the host releases without terminate must not be called any
    // more: the worker is stopped already (release), every watch is dropped.
    // Messages still received are freed with the exchange.
    stopReceiving();
    reset(0, false);
}

uint32 CommonBase_BRX::release()
{
    const uint32 left = m_refCount.releaseRef();
    if (left == 0) {
        // The worker calls into this object: it must be gone before any
        // destructor starts taking the object apart. One that did not end
        // (now, or at terminate) may still hand it messages: the service is
        // then kept, never freed.
        stopReceiving();
        if (m_exchange.isWorkerLeftRunning()) {
            std::fprintf(stderr, "quendor: the service is kept: its SysEx worker may still deliver to it\n");
            return left;
        }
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
        return ResultFalse;
    TQueryPtr<IHostApplication> host(context);
    if (!host)
        return ResultFalse;
    // The process-wide pointer keeps the reference the query added.
    IHostApplication* application = host.take();
    if (IHostApplication* previous = exchangeHostApplication(application))
        previous->release();

    // What devices posted while no service was initialised (before, or
    // since a terminate) answers nothing this service did: it is dropped.
    dropUnattendedReceived();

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
    return ResultOk;
}

tresult CommonBase_BRX::terminate()
{
    IHostApplication* application = hostApplication();
    if (TServicePtr<ITerminateGuard> guard(application); guard && !guard->canTerminate())
        return ResultFalse;

    stopReceiving();
    // Received and not dispatched yet: stale once the service is initialised
    // again.
    m_exchange.dropReceived();
    // A project followed until now is followed again once the service is
    // initialised again (the host does not announce it a second time).
    if (m_mixerMonitor.isActive())
        m_pendingMixerWatch = true;
    // Nothing the host holds may lead back to this service once it is gone:
    // the mixer monitor stops and every watch is dropped. A knob gesture
    // still open is ended, or its parameter would stay in editing for good.
    reset(0, true);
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
    return ResultOk;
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
    if (!m_exchange.isReceiving())
        startReceiving();
    if (m_pendingMixerWatch) {
        if (startMixerWatch())
            m_pendingMixerWatch = false;
        return;
    }
    if (m_knobs.serviceKnobs())
        return;
    if (m_exchange.hasReceived()) {
        m_exchange.drain([this](uint8* buffer) { dispatchSysEx(buffer); });
        return;
    }
    poll();
    // A track name the keyboard never answered does not hold the selection
    // up for good.
    if (m_selection.giveUpUnansweredTrackName())
        m_pendingSelectionChange = true;
    if (m_pendingSelectionChange) {
        if (m_selection.isTrackNameAnswered()) {
            m_selection.takeOver(selectedTrack(), selectedChannel());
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
    if (m_selection.applyDelayedRebind())
        return;
    m_knobs.sendDirtyKnobValues();
}

void CommonBase_BRX::startReceiving()
{
    m_exchange.startReceiving(static_cast<IReceiver*>(this));
}

void CommonBase_BRX::stopReceiving()
{
    m_exchange.stopReceiving();
}

void CommonBase_BRX::receive(uint8* buffer)
{
    m_exchange.receive(buffer);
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
    for (int32 knob = 0; knob < KnobCount; ++knob)
        unbindKnob(knob, endEdit);
    if (level <= 3)
        m_selection.dropInstrument();
    if (level <= 2)
        m_selection.dropChannel();
    if (level == 0) {
        // The remembered selection is forgotten, but the host stays with the
        // tracker, so that the selection is followed again in the next
        // project.
        clearHost();
        m_mixerMonitor.stop();
    }
}

void CommonBase_BRX::clearDisplay()
{
    if (m_knobs.isDisplayCleared())
        return;
    reset(4, true);
    sendAllKnobNames();
    sendAllKnobValues();
    m_knobs.setDisplayCleared();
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
    if (!m_mixerMonitor.start(static_cast<IDependent*>(this), hostApplication()))
        return false;
    m_mixerMonitor.watchMixer();
    m_mixerMonitor.watchSelected();
    reset(1, true);
    VSelectedNotification::onUpdate(m_mixerMonitor.mixer(), IDependent::Changed);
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
    if (m_selection.isInsertSlot(node.get()) || m_selection.isOutputParameter(value.get())) {
        if (message == Changed) {
            m_pendingInstrumentChange = true;
        } else if (message == Destroyed) {
            // The slot (or the output) goes, but the parameters the knobs
            // drive may live on in the host: their gestures end properly.
            reset(1, true);
            // The channel is taken over again from the selection: its
            // instrument now, or a cleared display.
            m_pendingSelectionChange = true;
        }
        return;
    }
    if (m_selection.isProgramParameter(value.get())) {
        if (message == Changed && m_selection.refreshProgramNames())
            sendAllKnobNames();
        return;
    }
    if (m_selection.isWriteEnableParameter(value.get())) {
        if (message == Destroyed)
            m_selection.dropWriteEnable();
        return;
    }
    if (value)
        m_knobs.dispatchParameterUpdate(value.get(), message);
}

// ---------------------------------------------------------------------------
// The operations the parts carry out

void CommonBase_BRX::onKnobValue(const uint8* message, int32 length)
{
    m_knobs.onKnobValue(message, length);
}

void CommonBase_BRX::onAllAssignments(const uint8* message, int32 length)
{
    m_knobs.onAllAssignments(message, length);
}

void CommonBase_BRX::onKnobAssignment(const uint8* message, int32 length)
{
    m_knobs.onKnobAssignment(message, length);
}

int32 CommonBase_BRX::parseAssignment(const uint8* message, int32 length, int32 position, int32 knob)
{
    return m_knobs.parseAssignment(message, length, position, knob);
}

void CommonBase_BRX::bindAllKnobs()
{
    m_knobs.bindAllKnobs();
}

void CommonBase_BRX::bindKnob(int32 knob, bool flag)
{
    m_knobs.bindKnob(knob, flag);
}

void CommonBase_BRX::bindSpecialParameter(int32 knob, int32 mode, int32 state)
{
    m_knobs.bindSpecialParameter(knob, mode, state);
}

void CommonBase_BRX::watchKnobParameter(int32 knob)
{
    m_knobs.watchKnobParameter(knob);
}

std::string CommonBase_BRX::quickControlName(int32 number, IHostValue* destination)
{
    return m_knobs.quickControlName(number, destination);
}

std::u16string CommonBase_BRX::knobValueText(int32 knob)
{
    return m_knobs.knobValueText(knob);
}

int32 CommonBase_BRX::writeKnobValueText(int32 knob, uint8* buffer, int32 position)
{
    return m_knobs.writeKnobValueText(knob, buffer, position);
}

int32 CommonBase_BRX::writeDisplayText(const std::string& text, uint8* buffer, int32 position, int32 count)
{
    return KnobBindings::writeDisplayText(text, buffer, position, count);
}

void CommonBase_BRX::unbindKnob(int32 knob, bool endEdit)
{
    m_knobs.unbindKnob(knob, endEdit);
}

bool CommonBase_BRX::isSelectionCurrent()
{
    return m_selection.isSelectionCurrent();
}

void CommonBase_BRX::onTrackName(const uint8* message, int32 length)
{
    m_selection.onTrackName(message, length);
}

void CommonBase_BRX::onSelectionChanged()
{
    m_selection.onSelectionChanged();
}

void CommonBase_BRX::onInstrumentChanged()
{
    m_selection.onInstrumentChanged();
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
    commands->addAction(ActionCategory, ActionName);
}

void TK_BRX::unregisterActions()
{
    TServicePtr<ICommandManager> commands(hostApplication());
    if (!commands)
        return;
    commands->removeAction(ActionCategory, ActionName);
    commands->removeActionHandler(static_cast<IActionHandler*>(this));
}

tresult TK_BRX::onAction(const char* category, const char* name, bool query)
{
    if (!category || !name || std::strcmp(category, ActionCategory) != 0 || std::strcmp(name, ActionName) != 0)
        return ResultFalse;
    if (query)
        return ResultOk;
    TServicePtr<ICommandManager> commands(hostApplication());
    if (!commands)
        return ResultOk;
    if (instrument() && (isSynthChannel(channel()) || isMidiChannel(channel())))
        commands->execute("Preset", ActionName);
    else
        commands->execute("Project", "Track Preset: Open Browser");
    return ResultOk;
}

void TK_BRX::dispatchSysEx(uint8* buffer)
{
    // No handler reads beyond the message's length.
    int32 length = 0;
    switch (SysExExchange::classify(buffer, &length)) {
    case SysExExchange::Incoming::TrackName:
        onTrackName(buffer, length);
        break;
    case SysExExchange::Incoming::AllAssignments:
        onAllAssignments(buffer, length);
        break;
    case SysExExchange::Incoming::Hello:
        onHello(buffer[FirstDataByte]);
        break;
    case SysExExchange::Incoming::KnobValues4:
        onKnobValues4(buffer, length);
        break;
    case SysExExchange::Incoming::KnobAssignment:
        onKnobAssignment(buffer, length);
        break;
    case SysExExchange::Incoming::KnobValue:
        onKnobValue(buffer, length);
        break;
    case SysExExchange::Incoming::DeviceReady:
        m_deviceReady = true;
        break;
    case SysExExchange::Incoming::Ignored:
        break;
    }
}

void TK_BRX::onHello(uint8 data)
{
    if (data != 1)
        return;
    sendChannelKind();
    selection().setHelloReceived();
}

void TK_BRX::onKnobValues4(const uint8* message, int32 length)
{
    knobs().onKnobValues4(message, length);
}

int32 TK_BRX::knobValueByte(int32 knob, float value)
{
    return knobs().knobValueByte(knob, value);
}

int32 TK_BRX::writeKnobState(int32 knob, uint8* buffer, int32 position)
{
    return knobs().writeKnobState(knob, buffer, position);
}

// ---------------------------------------------------------------------------
// Senders

void TK_BRX::postToDevice(int32 device, uint8* buffer)
{
    SysExExchange::postToDevice(device, buffer);
}

void TK_BRX::sendKnobName(int32 knob)
{
    if (knob < 0 || knob >= KnobCount)
        return;
    const std::string name = this->knob(this->knob(knob).leader).name;
    SysExExchange::sendToEveryDevice(9 + KnobNameLength, static_cast<uint8>('0' + knob), 0x09, [&](uint8* buffer) {
        return writeDisplayText(name, buffer, FirstDataByte, KnobNameLength) >= 0;
    });
}

void TK_BRX::sendKnobValue(int32 knob)
{
    if (knob < 0 || knob >= KnobCount)
        return;
    SysExExchange::sendToEveryDevice(11 + ValueTextLength, static_cast<uint8>('0' + knob), '!', [&](uint8* buffer) {
        return writeKnobValueText(knob, buffer, FirstDataByte) >= 0
            && writeKnobState(knob, buffer, FirstDataByte + ValueTextLength) >= 0;
    });
}

void TK_BRX::sendAllKnobNames()
{
    for (int32 k = 0; k < KnobCount; ++k)
        sendKnobName(k);
}

void TK_BRX::sendAllKnobValues()
{
    for (int32 k = 0; k < KnobCount; ++k)
        sendKnobValue(k);
}

void TK_BRX::sendTrackName(const std::string& text)
{
    if (text.empty())
        return;
    // The description is 7-bit; the display rule keeps any other text so.
    SysExExchange::sendToEveryDevice(9 + TrackNameLength, 'P', 0x00, [&](uint8* buffer) {
        return writeDisplayText(text, buffer, FirstDataByte, TrackNameLength) >= 0;
    });
}

void TK_BRX::sendChannelKind()
{
    const uint8 midiWithoutInstrument = isMidiChannel(channel()) && !instrument() ? 1 : 0;
    SysExExchange::sendToEveryDevice(10, 'c', 0x00, [&](uint8* buffer) {
        buffer[FirstDataByte] = midiWithoutInstrument;
        return true;
    });
}

} // namespace Quendor
