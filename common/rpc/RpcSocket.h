#pragma once
// The Unix-domain stream socket that carries the RPC interface.

#include "common/rpc/RpcWire.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tov::rpc
{
constexpr const char* kDefaultSocketPath = "/run/tovcom/Tovcom";
constexpr const char* kSocketPathVariable = "TOVCOM_PIPE";

// The socket's path: TOVCOM_PIPE when set and not empty, else the default.
std::string SocketPath();

// A connected socket to path, or -1 (also when the path does not fit).
int ConnectUnix(const std::string& path);

// Writes every byte; false on any failure (a peer that went away included).
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);

// Reads until the decoder holds a complete frame; false on end of stream, a
// read error or a broken length.
bool ReadFrame(int fd, CFrameDecoder& decoder);
} // namespace tov::rpc
