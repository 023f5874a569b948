#pragma once
// The Unix-domain stream socket that carries the RPC interface.

#include "common/rpc/RpcWire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace tov::rpc
{
constexpr const char* kDefaultSocketPath = "/run/tovcom/Tovcom";
constexpr const char* kSocketPathVariable = "TOVCOM_PIPE";

// The socket's path: TOVCOM_PIPE when set and not empty, else the default.
std::string SocketPath();

// A connected socket to path, or -1 (also when the path does not fit).
int ConnectUnix(const std::string& path);

// A listening socket at path, created mode 0660 with the given group (-1
// keeps the process's own): 0 and fd, or the errno of the failing step. A
// socket file that no server answers on any more is replaced; anything
// else at the path is left alone and refused (EEXIST, EADDRINUSE).
int ListenUnix(const std::string& path, gid_t group, int& fd);

// The id of a group name; false when the system has no such group.
bool LookupGroup(const std::string& name, gid_t& gid);

// "pid=.. uid=.. gid=.." of the process at the other end, for the log.
std::string PeerText(int fd);

// Writes every byte; false on any failure (a peer that went away included).
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);

// Reads until the decoder holds a complete frame; false on end of stream, a
// read error or a broken length.
bool ReadFrame(int fd, CFrameDecoder& decoder);
} // namespace tov::rpc
