#pragma once
/* Types that cross the RPC interface, shared by the server, the client library
   and the programs that call it. Plain C, so that the client library's public
   header can use them. */

#include <stdint.h>

typedef uint32_t TovResult;

/* A client's RPC context: null when there is no session. */
typedef void* TovContextHandle;

/* One entry of the block lists of operations 25 to 27: a 16-bit value, two
   bytes that belong to the entry and travel with it, a 32-bit value. How each
   operation reads the eight bytes differs. */
typedef struct TovBlockEntry
{
    int16_t sValue;
    uint8_t abFill[2];
    int32_t lValue;
} TovBlockEntry;

/* The progress callback of the memory-card transfers: seven 32-bit values,
   called on the caller's thread inside the transfer. A download reports
   (percent, TovBlockType, block number, 0, 0, 0, 0) after every block it sent,
   an upload (percent, TovBlockType, block number, result, length, 0, 0) after
   every block it read. */
typedef void (*TovProgressCallback)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

#ifdef __cplusplus
static_assert(sizeof(TovBlockEntry) == 8, "TovBlockEntry is 8 bytes");
#endif
