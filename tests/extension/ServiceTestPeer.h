#pragma once

// Puts the service's selection into the state a test needs without going
// through the host: the selected channel, its instrument and the track name
// the keyboard reported.

#include "extension/ExtensionService.h"

class ServiceTestPeer {
public:
    explicit ServiceTestPeer(Quendor::CommonBase_BRX& service) : m_selection(service.selection()) {}

    void setChannel(Brannik::IHostObject* channel) { m_selection.m_channel = channel; }
    void setInstrument(Brannik::IHostObject* instrument) { m_selection.m_instrument = instrument; }
    void setKeyboardTrackName(const std::string& name) { m_selection.m_keyboardTrackName = name; }

private:
    Quendor::SelectionHandshake& m_selection;
};
