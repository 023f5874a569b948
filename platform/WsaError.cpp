/*
 * Maps POSIX errno values and getaddrinfo error codes to WSA error numbers, with 0 staying 0 and
 * every code without a counterpart falling to a catch-all. WsaErrorFromGai passes EAI_SYSTEM on to
 * WsaErrorFromErrno, which reads errno, so errno must still hold the failing call's error at that
 * point.
 */
#include "platform/WsaError.h"

#include <cerrno>
#include <netdb.h>

namespace platform
{
int WsaErrorFromErrno(int err)
{
    switch (err)
    {
    case 0:
        return 0;
    case ENOMEM:
        return WSA_NOT_ENOUGH_MEMORY;
    case EINTR:
        return WSAEINTR;
    case EACCES:
    // A missing right and a refused operation both read as WSAEACCES.
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    // On Linux EWOULDBLOCK equals EAGAIN, so this one case covers both.
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEINPROGRESS;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
    // A closed or invalid descriptor is reported as not a socket.
    case EBADF:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: // a send after the peer reset the connection
        return WSAECONNRESET;
    case ENOBUFS:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    // Any errno not listed here, ENOENT for example, becomes WSASYSCALLFAILURE.
    default:
        return WSASYSCALLFAILURE;
    }
}

int WsaErrorFromGai(int gaiError)
{
    switch (gaiError)
    {
    case 0:
        return 0;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_NODATA:
    // A host that has no address of the requested family counts as having no data.
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSA_NOT_ENOUGH_MEMORY;
    case EAI_SYSTEM:
        return WsaErrorFromErrno(errno);
    // Other codes, such as EAI_FAIL or EAI_SERVICE, become WSANO_RECOVERY.
    default:
        return WSANO_RECOVERY;
    }
}
} // namespace platform
