// The memory API's link to the keyboard: every call into the SysEx encoder,
// the decoder, the connection watcher and the MIDI output dispatcher is made
// here and nowhere else. The callers in RemoteMemAPI.cpp hold the conditions
// (online, transmission on, edit buffer, encoder present, receivers present).
//
// closePorts() and openPorts() clear the list of sent current template
// numbers around these calls; keep it that way.
#include "RemoteMemAPI.h"

#include "ComuController.h"

// The device link fills in everything below; until then no port opens and nothing is sent.

void RemoteMemAPI::linkCreateDispatcher()
{
    m_dispatcher = new ComuController(&m_sysExMap);
}

// The destructor has closed the ports before.
void RemoteMemAPI::linkDeleteDispatcher()
{
    delete m_dispatcher;
    m_dispatcher = nullptr;
}

bool RemoteMemAPI::linkOpenPorts(int watcherPort, int decoderPort, int outputPort)
{
    closePorts();
    return openInputPorts(watcherPort, decoderPort) && openOutputPort(outputPort);
}

void RemoteMemAPI::linkClosePorts() {}

bool RemoteMemAPI::openInputPorts(int, int)
{
    return false;
}

bool RemoteMemAPI::openOutputPort(int)
{
    return false;
}

QStringList RemoteMemAPI::inputPortNames() const
{
    return m_dispatcher ? m_dispatcher->getInputPortList() : QStringList();
}

QStringList RemoteMemAPI::outputPortNames() const
{
    return m_dispatcher ? m_dispatcher->getOutputPortList() : QStringList();
}

bool RemoteMemAPI::requestAll(bool)
{
    return false;
}

bool RemoteMemAPI::sendAll(bool)
{
    return false;
}

bool RemoteMemAPI::sendEmptyBulk()
{
    return false;
}

bool RemoteMemAPI::sendTemplateItems(int, int)
{
    return false;
}

void RemoteMemAPI::clearSendQueue() {}

void RemoteMemAPI::linkSendValue(const MemAddress&, int) {}

void RemoteMemAPI::linkSendText(const MemAddress&, const QString&) {}

void RemoteMemAPI::linkSendTemplate(int) {}

void RemoteMemAPI::linkSendKnob(int, int) {}

bool RemoteMemAPI::linkSendStoreCommand()
{
    return false;
}

bool RemoteMemAPI::linkFlush(bool*)
{
    return false;
}

void RemoteMemAPI::linkNotePendingAcknowledge() {}

void RemoteMemAPI::linkNoteExpectedBulk() {}

void RemoteMemAPI::linkResetPendingAcknowledges() {}

void RemoteMemAPI::linkResetExpectedBulks() {}
