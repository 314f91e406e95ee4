/*
 * Holds the constructor's values for derived processors; the memory API pointer is never deleted
 * here.
 */
#include "device/MessageProcessor.h"

MessageProcessor::MessageProcessor(int portId, RemoteMemAPI* memoryApi, int filterType)
    : m_portId(portId)
    , m_memoryApi(memoryApi)
    , m_filterType(filterType)
{
}

MessageProcessor::~MessageProcessor() = default;
