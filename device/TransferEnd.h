#pragma once
// The end of a transfer, written once for each direction: the direction's
// flag is cleared (and, for a send, the transfer flag) before the completion
// is told, so that a transfer its receiver starts at once is not undone.

#include "memory/RemoteMemAPI.h"

namespace keyboard {

// The send queue ran empty: the encoder's flush, or the decoder at the last
// acknowledge of a send-all.
inline void endTransmission(RemoteMemAPI& memoryApi)
{
    memoryApi.noteSendCompleted();
    memoryApi.setBulkTransmitting(false);
    memoryApi.clearTransferActive();
    emit memoryApi.completeBulkTransmit();
}

// The last expected bulk dump of a receive-all arrived.
inline void endReception(RemoteMemAPI& memoryApi)
{
    memoryApi.setBulkReceiving(false);
    emit memoryApi.completeBulkReceive();
}

} // namespace keyboard
