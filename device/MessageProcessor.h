#pragma once
// What an input port hands its events to: the decoder or the connection
// watcher. Runs on the port's push thread under the port's receiver lock.

#include "device/MPEvent.h"

class RemoteMemAPI;

class MessageProcessor {
public:
    // filterType: input filter bits of the port (0 everything, 6 SysEx only).
    MessageProcessor(int portId, RemoteMemAPI* memoryApi, int filterType);
    virtual ~MessageProcessor();
    virtual bool process(MPEVENT& event) = 0;

    int portId() const { return m_portId; }
    int filterType() const { return m_filterType; }
    RemoteMemAPI* memoryApi() const { return m_memoryApi; }

protected:
    int m_portId;
    RemoteMemAPI* m_memoryApi;
    int m_filterType;
};
