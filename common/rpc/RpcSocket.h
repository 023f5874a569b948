#pragma once
// The Unix-domain stream socket that carries the RPC interface.

#include "common/ReceiveBuffer.h"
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

// A connected socket to path, or -1 with errno set (ENAMETOOLONG when the path does not fit).
int ConnectUnix(const std::string& path);
// Why no client reaches the server at path: 0 when a connection can be made,
// else the errno of connecting (EACCES outside the socket's group, ENOENT
// without a socket, ECONNREFUSED when no server answers on it).
int ProbeSocket(const std::string& path);

// A listening socket at path, created mode 0660 with the given group (-1
// keeps the process's own): 0 and fd, or the errno of the failing step. A
// socket file that no server answers on any more is replaced; anything
// else at the path is left alone and refused (EEXIST, EADDRINUSE).
int ListenUnix(const std::string& path, gid_t group, int& fd);

// The id of a group name; false when the system has no such group.
bool LookupGroup(const std::string& name, gid_t& gid);

// "pid=.. uid=.. gid=.." of the process at the other end, for the log.
std::string PeerText(int fd);
// The user of the process at the other end; -1 when the socket cannot tell.
uid_t PeerUid(int fd);

// Accepts connections. At the descriptor limit a waiting connection would
// stay in the backlog and wake the accepting loop again and again: it is
// taken with a descriptor kept spare for this and closed at once.
class CAcceptor
{
public:
    CAcceptor();
    ~CAcceptor();
    CAcceptor(const CAcceptor&) = delete;
    CAcceptor& operator=(const CAcceptor&) = delete;

    // A new connection, or -1. atLimit tells that the process is out of
    // descriptors: a waiting connection was refused, or, with no spare
    // descriptor left, the caller pauses before it accepts again.
    int Accept(int listenFd, bool& atLimit);
    bool HasSpare() const { return m_Spare >= 0; }

private:
    int m_Spare = -1;
};

// Writes every byte; false on any failure (a peer that went away included).
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);

// Reads until the decoder holds a complete frame, through the connection's
// inbox: each receive asks for all its room, so one receive usually brings a
// whole frame, and what came beyond the frame stays there for the next. The
// socket is waited for only when inbox is empty; the part of a frame larger
// than inbox goes straight into the decoder, which grows with what arrives.
// False on end of stream, a read error, a broken length or a missed
// deadline: idleMs (-1: none) for the frame's first byte, frameMs (-1: none)
// from its first byte to its last. A missed deadline leaves errno EAGAIN,
// the end of the stream 0.
bool ReadFrame(int fd, tov::CReceiveBuffer& inbox, CFrameDecoder& decoder, int idleMs = -1,
               int frameMs = -1);
} // namespace tov::rpc
