#pragma once
// The exports of the parser library "Tagparse.so", which the editor loads from
// its own program folder: address and name checks, the OPC server's service
// commands and UTC to local time. Texts are 8-bit Windows-1252.

#include <stdint.h>

#ifdef __cplusplus
#define TAGPARSE_API extern "C" __attribute__((visibility("default")))
#else
#define TAGPARSE_API __attribute__((visibility("default")))
#endif

// Network kinds: 0 MPI, 1 ISO on TCP, 2 H1, 3 Read/Write over TCP, 4 KVZ over
// TCP. PLC types: 0 and 1 S7, 2 S5, 3 IEC 1131.
// 0 valid, 2 invalid, 1 network kind or PLC type not allowed, 3 text null or empty.
TAGPARSE_API int32_t ParserIsValidSource(const char* pszSource, int32_t nNetworkKind,
                                         int32_t nPlcType);

// 0 valid, 1 longer than 32 characters, 2 contains "/", 3 null or empty.
TAGPARSE_API int32_t ParserIsValidTagName(const char* pszName);
// The same function for network and device names.
TAGPARSE_API int32_t ParserIsValidNodeName(const char* pszName);

// Stops the service RuviOpcServer and waits while it is stopping, at most
// five minutes. The two service commands take turns; each blocks the caller.
// 0 stopped, 3 not stopped, 4 stop request refused (also when it is not
// running), 5 service cannot be opened, 6 service manager cannot be opened.
TAGPARSE_API int32_t CmdStopServiceEx(void);

// Starts the service RuviOpcServer and waits while it is starting, at most
// five minutes.
// 0 running, 1 was already running, 4 not running after starting, 5 start
// refused, 6 service cannot be opened, 7 service manager cannot be opened.
TAGPARSE_API int32_t CmdStartServiceEx(void);

// Converts the UTC time in the eight fields to local time of the current time
// zone (TZ) and writes all eight back; the day of week (0 Sunday) is only
// written. Non-zero on success; 0 for an invalid time or a null address.
TAGPARSE_API int32_t Utc2LocalTime(uint16_t* pwYear, uint16_t* pwMonth, uint16_t* pwDay,
                                   uint16_t* pwDayOfWeek, uint16_t* pwHour, uint16_t* pwMinute,
                                   uint16_t* pwSecond, uint16_t* pwMilliseconds);

typedef int32_t (*PFN_ParserIsValidSource)(const char*, int32_t, int32_t);
typedef int32_t (*PFN_ParserIsValidName)(const char*);
typedef int32_t (*PFN_CmdServiceEx)(void);
typedef int32_t (*PFN_Utc2LocalTime)(uint16_t*, uint16_t*, uint16_t*, uint16_t*, uint16_t*,
                                     uint16_t*, uint16_t*, uint16_t*);
