#pragma once
// Small enumerations shared by the server, the client library and the tools.

#include <cstdint>

// Area code byte of the variable services.
enum TovArea : std::uint8_t
{
    TovAreaP = 0,       // peripheral I/O
    TovAreaI = 1,       // inputs
    TovAreaQ = 2,       // outputs
    TovAreaM = 3,       // flags
    TovAreaDB = 4,      // data block
    TovAreaDI = 5,      // instance data block
    TovAreaAny01 = 129, // ANY area byte 0x01
    TovAreaTimer = 254,
    TovAreaCounter = 255,
};

enum TovBlockType : std::int32_t
{
    TovBlockOB = 0,
    TovBlockFB = 1,
    TovBlockFC = 2,
    TovBlockDB = 3,
    TovBlockSDB = 4,
    TovBlockSFC = 5,
    TovBlockSFB = 6,
};

// Public state of a line; an ISO-on-TCP line reports only NotConnected and Connected.
enum TovLineState : std::int32_t
{
    TovLineInTransition = 0,
    TovLineNotConnected = 1,
    TovLineConnectRequested = 2,
    TovLineConnected = 3,
    TovLineDisconnectRequested = 4,
};

// Kinds of the server's handles.
enum TovHandleType : std::int32_t
{
    TovHandleMpiAdapter = 1,
    TovHandleIsoAdapter = 2,
    TovHandleClient = 101,
    TovHandleLine = 201,
};
