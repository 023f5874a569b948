#pragma once
/* TovcomClt: the client library of the communication server TovcomSrv.
   Every remote function takes the address of the caller's ContextHandle (so
   that it can clear it) and hClient, hAdapter and hLine by value; buffers the
   server returns are copied into the caller's buffers, so no memory crosses
   this interface. Results are TovResult codes (common/TovResultTable.inc). */

#include "common/rpc/TovRpcMacros.h"
#include "common/rpc/TovRpcTypes.h"

#include <stdint.h>

#ifdef __cplusplus
#define TOVCLT_API extern "C" __attribute__((visibility("default")))
#else
#define TOVCLT_API __attribute__((visibility("default")))
#endif

/* Opens a session with the server: 0 with *pContextHandle and *phClient set;
   0xE0000016 when the server cannot be reached. */
TOVCLT_API TovResult TovServerOpen(const char* Clientname, TovContextHandle* pContextHandle,
                                   int32_t* phClient);
/* Ends the session; the server releases the client's lines and adapters. The
   caller's handle is null afterwards, also when the server is gone. */
TOVCLT_API void TovServerClose(TovContextHandle* pContextHandle);
/* The server's client list record (8 + 280 bytes per client); the answer's
   length goes to *plLength whatever the result, 0xE0000014 when it is longer
   than lBufferSize. */
TOVCLT_API TovResult TovGetListOfClients(TovContextHandle* pContextHandle, int32_t lBufferSize,
                                         int32_t* plLength, uint8_t* pBuffer);
/* Adapters, lines and raw data. An MPI adapter is shared by every client
   that asks for the same COM port (without regard to case), an ISO-on-TCP
   adapter by every client that asks for the same local IP address; a client
   that joins gets the adapter as it is, whatever rates it asked for. */
TOVCLT_API TovResult TovMpiOverComPortCreateAdapter(TovContextHandle* pContextHandle,
                                                    int32_t hClient, const char* ComName,
                                                    int32_t ComBaudrate, int32_t BusBaudrate,
                                                    int32_t PGAddress, int32_t iHighestMpiSlaveNo,
                                                    int32_t* phAdapter);
TOVCLT_API TovResult TovMpiOverComPortCreateAdapterEx(
    TovContextHandle* pContextHandle, int32_t hClient, const char* pszAdapterName,
    const char* pszAdapterDescription, const char* ComName, int32_t ComBaudrate,
    int32_t BusBaudrate, int32_t PGAddress, int32_t iHighestMpiSlaveNo, int32_t* phAdapter);
/* The MPI bus's station list record (130 bytes: the adapter's status byte,
   then one byte per station 0 to 128); waits up to 5 s for each of the
   adapter's two answers. */
TOVCLT_API TovResult TovGetPlcList(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, uint8_t* pBuffer);
/* The adapter status record (33 bytes: session up, version text of 16 bytes,
   COM baud rate, bus baud rate, own MPI address, highest station number as
   little-endian 32-bit integers); waits up to lWaitMs for the session. */
TOVCLT_API TovResult TovGetMpiStatus(TovContextHandle* pContextHandle, int32_t hClient,
                                     int32_t hAdapter, int32_t lWaitMs, uint8_t* pBuffer);
TOVCLT_API TovResult TovISOonTCPCreateAdapter(TovContextHandle* pContextHandle, int32_t hClient,
                                              const char* pszAdapterName,
                                              const char* pszAdapterDescription,
                                              const char* LocalIPAddress, int32_t* phAdapter);
TOVCLT_API TovResult TovDeleteAdapter(TovContextHandle* pContextHandle, int32_t hClient,
                                      int32_t hAdapter);
/* Creates a line to the CPU in the slot and connects it at once. */
TOVCLT_API TovResult TovISOonTCPConnect(TovContextHandle* pContextHandle, int32_t hClient,
                                        int32_t hAdapter, const char* pszLineName,
                                        const char* pszRemoteIPAddress, int32_t Slot,
                                        int32_t* phLine);
TOVCLT_API TovResult TovDisConnect(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine);
TOVCLT_API TovResult TovGetLineState(TovContextHandle* pContextHandle, int32_t hClient,
                                     int32_t hAdapter, int32_t hLine, int32_t* plLineState);
/* 210 for every line, without asking the server. */
TOVCLT_API TovResult TovGetLineDataUnitSize(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int32_t* plSize);
/* Sends 1 to 240 raw bytes (0xE0000073 otherwise, even without a context). */
TOVCLT_API TovResult TovSend(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                             int32_t hLine, int32_t lLength, const uint8_t* pData);
/* One received message, waiting up to lWaitMs; none: 0 with *plCount 0.
   *plCount holds the message's length also when it is longer than
   lBufferSize (0xE0000014, nothing copied). */
TOVCLT_API TovResult TovReceive(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine, int32_t lWaitMs, int32_t lBufferSize,
                                int32_t* plCount, uint8_t* pBuffer);
/* CPU services on a connected line. The CPU's error word goes to *pCpuError
   with 0xA0000024 (the CPU refused the service). */
TOVCLT_API TovResult TovCpuStart(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, int16_t* pCpuError);
TOVCLT_API TovResult TovCpuStop(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine, int16_t* pCpuError);
TOVCLT_API TovResult TovCpuMRes(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine, int16_t* pCpuError);
/* One system status list: the 8-byte header with its four words (id, index,
   record length, record count) in host order, then the records as the CPU
   sent them. *plLength holds the answer's length also when it is longer than
   lBufferSize (0xE0000014, nothing copied). */
TOVCLT_API TovResult TovSZLRead(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine, int16_t sSzlId, int16_t sSzlIndex,
                                int32_t lBufferSize, int32_t* plLength, uint8_t* pBuffer,
                                int16_t* pCpuError);
/* The CPU clock as a 10-byte record: bytes 0 to 7 as the CPU sends them
   (BCD year, month, day, hour, minute, second from byte 2), bytes 8 and 9
   read as one little-endian word hold the milliseconds as three BCD digits
   in the upper 12 bits and the day of the week in the lowest 4. */
TOVCLT_API TovResult TovDateTimeGet(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, uint8_t* pDateTime,
                                    int16_t* pCpuError);
/* The same split into fields: BCD values as the CPU sends them, the
   milliseconds as three BCD digits (0x123 for 123 ms). */
TOVCLT_API TovResult TovDateTimeGetEx(TovContextHandle* pContextHandle, int32_t hClient,
                                      int32_t hAdapter, int32_t hLine, uint32_t* pYear,
                                      uint32_t* pMonth, uint32_t* pDay, uint32_t* pHour,
                                      uint32_t* pMinute, uint32_t* pSecond, uint32_t* pMilliseconds,
                                      uint32_t* pDayOfWeek, uint16_t* pCpuError);
TOVCLT_API TovResult TovDateTimeSet(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, const uint8_t* pDateTime,
                                    int16_t* pCpuError);
/* One PI-service job with the caller's parameter bytes (at most 220, else
   0xE0000036); the answer's parameter part is copied into pAnswer. The
   answer's length goes to *psAnswerLength (in: the buffer's size) in every
   case but a lost server; 0xE0000014 when it is longer than the buffer. */
TOVCLT_API TovResult TovDoBackup(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, const uint8_t* pRequest,
                                 uint16_t usRequestLength, uint8_t* pAnswer,
                                 uint16_t* pusAnswerLength, int16_t* pCpuError);
TOVCLT_API TovResult TovDoBackupEx(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine, const uint8_t* pRequest,
                                   uint16_t usRequestLength, uint8_t* pAnswer,
                                   uint16_t usBufferSize, uint16_t* pusAnswerLength,
                                   int16_t* pCpuError);
/* 0 when the CPU comes from the system's maker (or the server is told to
   take any CPU), 0xE0000100 when not. */
TOVCLT_API TovResult TovCheckCpuType(TovContextHandle* pContextHandle, int32_t hClient,
                                     int32_t hAdapter, int32_t hLine);
/* TovISOonTCPConnect, then TovCheckCpuType on the new line. A failed check
   leaves the line connected and *phLine valid: the caller decides. */
TOVCLT_API TovResult TovISOonTCPConnect_D(TovContextHandle* pContextHandle, int32_t hClient,
                                          int32_t hAdapter, const char* pszLineName,
                                          const char* pszRemoteIPAddress, int32_t Slot,
                                          int32_t* phLine);
/* TovMpiOverComPortConnect, then TovCheckCpuType on the new line, likewise. */
TOVCLT_API TovResult TovMpiOverComPortConnect_D(TovContextHandle* pContextHandle, int32_t hClient,
                                                int32_t hAdapter, const char* pszLineName,
                                                int32_t PlcAddress, int32_t* phLine);
/* Blocks. Block types are TovBlockType codes (common/TovTypes.h). */
/* The seven block counts in TovBlockType order. */
TOVCLT_API TovResult TovBausteinUebersicht(TovContextHandle* pContextHandle, int32_t hClient,
                                           int32_t hAdapter, int32_t hLine, int16_t* psCounts);
/* Uploads one block into pBuffer (lBufferSize bytes); its length to *plLength. */
TOVCLT_API TovResult TovBausteinLesen(TovContextHandle* pContextHandle, int32_t hClient,
                                      int32_t hAdapter, int32_t hLine, int32_t lBlockNumber,
                                      int32_t lBlockType, int32_t lBufferSize, uint8_t* pBuffer,
                                      int32_t* plLength);
/* Downloads one block record (one record of a WLD file); lMakeValid 1 inserts it. */
TOVCLT_API TovResult TovBausteinSchreiben(TovContextHandle* pContextHandle, int32_t hClient,
                                          int32_t hAdapter, int32_t hLine, int32_t lLength,
                                          const uint8_t* pRecord, int32_t lMakeValid);
TOVCLT_API TovResult TovBausteinGueltigSetzenBlock(TovContextHandle* pContextHandle,
                                                   int32_t hClient, int32_t hAdapter, int32_t hLine,
                                                   int32_t lCount, const TovBlockEntry* pEntries);
TOVCLT_API TovResult TovDeleteBlocks(TovContextHandle* pContextHandle, int32_t hClient,
                                     int32_t hAdapter, int32_t hLine, int32_t lCount,
                                     const TovBlockEntry* pEntries);
/* Deletes every block of each listed type (the first 16 bits of an entry). */
TOVCLT_API TovResult TovDeleteBlocksType(TovContextHandle* pContextHandle, int32_t hClient,
                                         int32_t hAdapter, int32_t hLine, int32_t lCount,
                                         const TovBlockEntry* pEntries);
TOVCLT_API TovResult TovCompress(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine);
/* Memory-card transfers with progress: the PLC's OBs, FBs, FCs, DBs and SDBs
   into a new WLD file, and a WLD file into the PLC (program blocks first, the
   system data blocks last). */
TOVCLT_API TovResult TovWLDLesen(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, const char* pszFilePath,
                                 TovProgressCallback callback);
TOVCLT_API TovResult TovWLDSchreiben(TovContextHandle* pContextHandle, int32_t hClient,
                                     int32_t hAdapter, int32_t hLine, const char* pszFilePath,
                                     TovProgressCallback callback);
/* MPI lines. A line is made to the station at PlcAddress on the bus of an
   MPI adapter; TovMpiOverComPortConnect connects it at once and leaves no line
   behind when that fails, TovMpiOverComPortCreateLine leaves the connect to
   TovConnectLine, after the parameters below are set. A connected line that
   the PLC drops connects again by itself until TovDisConnect. */
TOVCLT_API TovResult TovMpiOverComPortConnect(TovContextHandle* pContextHandle, int32_t hClient,
                                              int32_t hAdapter, const char* pszLineName,
                                              int32_t PlcAddress, int32_t* phLine);
TOVCLT_API TovResult TovMpiOverComPortCreateLine(TovContextHandle* pContextHandle, int32_t hClient,
                                                 int32_t hAdapter, const char* pszLineName,
                                                 int32_t PlcAddress, int32_t* phLine);
TOVCLT_API TovResult TovConnectLine(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine);
/* The size of a user-data fragment (every connect proposes 240 and takes what
   the PLC grants), the PDU negotiation and the CT after the CR (both on by
   default). */
TOVCLT_API TovResult TovSetPDUSize(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine, int32_t lPduSize);
TOVCLT_API TovResult TovNegotiatePDUSize(TovContextHandle* pContextHandle, int32_t hClient,
                                         int32_t hAdapter, int32_t hLine, int32_t lSwitch);
TOVCLT_API TovResult TovSendCTAfterCR(TovContextHandle* pContextHandle, int32_t hClient,
                                      int32_t hAdapter, int32_t hLine, int32_t lSwitch);
/* The connection strings of the line's own CR, CR option, CT and DR: 0 to 240
   bytes (0xE0000073 otherwise, even without a context); 0 bytes restore the
   default. */
TOVCLT_API TovResult TovSetCRString(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, int32_t lLength,
                                    const uint8_t* pData);
TOVCLT_API TovResult TovSetCROptionString(TovContextHandle* pContextHandle, int32_t hClient,
                                          int32_t hAdapter, int32_t hLine, int32_t lLength,
                                          const uint8_t* pData);
TOVCLT_API TovResult TovSetCTString(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, int32_t lLength,
                                    const uint8_t* pData);
TOVCLT_API TovResult TovSetDRString(TovContextHandle* pContextHandle, int32_t hClient,
                                    int32_t hAdapter, int32_t hLine, int32_t lLength,
                                    const uint8_t* pData);
/* The last CC and CT telegrams the line received, whole; counted as TovReceive. */
TOVCLT_API TovResult TovGetCCReceivedString(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int32_t lBufferSize,
                                            int32_t* plCount, uint8_t* pBuffer);
TOVCLT_API TovResult TovGetCTReceivedString(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int32_t lBufferSize,
                                            int32_t* plCount, uint8_t* pBuffer);

/* PLC areas and ANY pointers (local). Areas are TovArea codes (common/TovTypes.h);
   only the low 8 bits of an area, the low 16 bits of counts, DB numbers and
   addresses, and the low 3 bits of a bit number are used. */
/* Data bytes of count elements of the area (2 per timer or counter); -1 for
   a code that is no area. */
TOVCLT_API int16_t ComputeQuantityBytes(int32_t lArea, int32_t lCount);
/* True for the areas that the multiple read and write lists take: P, I, Q,
   M, DB, timers and counters. */
TOVCLT_API uint8_t IsValidRegion(int32_t lArea);
/* Writes the 10 bytes of the ANY pointer of count elements (BYTE, or TIMER
   and COUNTER by number) or of count bits (BOOL); 0xE0000026 for an area
   without such a pointer, the caller's bytes untouched. */
TOVCLT_API TovResult FormatAnyPtrForDataTypes(uint8_t* pAnyPointer, int32_t lArea,
                                              int32_t lDBNumber, int32_t lByteAddress,
                                              int32_t lCount, int32_t lBit);
TOVCLT_API TovResult FormatAnyPtrForDataBits(uint8_t* pAnyPointer, int32_t lArea, int32_t lDBNumber,
                                             int32_t lByteAddress, int32_t lCount, int32_t lBit);

/* Variable access on a connected line. Counts of timers and counters are
   elements when reading (2 bytes each come back) and bytes when writing
   (2 per timer or counter). The CPU's error word is set with 0xA0000024. */
/* Reads count elements; the answer is cut to the low 16 bits of lBufferSize. */
TOVCLT_API TovResult TovReadBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                  int32_t hAdapter, int32_t hLine, int32_t lArea, int32_t lDBNumber,
                                  int32_t lStart, int32_t lCount, int32_t lBufferSize,
                                  uint8_t* pBuffer, int16_t* pCpuError);
/* Writes count bytes. */
TOVCLT_API TovResult TovWriteBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                   int32_t hAdapter, int32_t hLine, int32_t lArea,
                                   int32_t lDBNumber, int32_t lStart, int32_t lCount,
                                   const uint8_t* pData, int16_t* pCpuError);
/* Reads one bit into the one byte of pBuffer (0xE0000014 for lBufferSize 0). */
TOVCLT_API TovResult TovReadBit(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter,
                                int32_t hLine, int32_t lArea, int32_t lDBNumber,
                                int32_t lByteAddress, int32_t lBit, int32_t lBufferSize,
                                uint8_t* pBuffer, int16_t* pCpuError);
/* Writes one bit from the value byte. */
TOVCLT_API TovResult TovWriteBit(TovContextHandle* pContextHandle, int32_t hClient,
                                 int32_t hAdapter, int32_t hLine, int32_t lArea, int32_t lDBNumber,
                                 int32_t lByteAddress, int32_t lBit, const uint8_t* pValue,
                                 int16_t* pCpuError);

/* The area forms of TovReadBytes and TovWriteBytes. */
#define TOVCLT_READ_AREA(name)                                                                     \
    TOVCLT_API TovResult name(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter, \
                              int32_t hLine, int32_t lStart, int32_t lCount, int32_t lBufferSize,  \
                              uint8_t* pBuffer, int16_t* pCpuError);
#define TOVCLT_WRITE_AREA(name)                                                                    \
    TOVCLT_API TovResult name(TovContextHandle* pContextHandle, int32_t hClient, int32_t hAdapter, \
                              int32_t hLine, int32_t lStart, int32_t lCount, const uint8_t* pData, \
                              int16_t* pCpuError);
TOVCLT_READ_AREA(TovReadPeripherieBytes)
TOVCLT_READ_AREA(TovReadInputBytes)
TOVCLT_READ_AREA(TovReadOutputBytes)
TOVCLT_READ_AREA(TovReadMerkerBytes)
TOVCLT_READ_AREA(TovReadTimerWords)
TOVCLT_READ_AREA(TovReadCounterWords)
TOVCLT_WRITE_AREA(TovWritePeripherieBytes)
TOVCLT_WRITE_AREA(TovWriteInputBytes)
TOVCLT_WRITE_AREA(TovWriteOutputBytes)
TOVCLT_WRITE_AREA(TovWriteMerkerBytes)
TOVCLT_WRITE_AREA(TovWriteCounterWords)
#undef TOVCLT_READ_AREA
#undef TOVCLT_WRITE_AREA
TOVCLT_API TovResult TovReadGlobalDataBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                            int32_t hAdapter, int32_t hLine, int32_t lDBNumber,
                                            int32_t lStart, int32_t lCount, int32_t lBufferSize,
                                            uint8_t* pBuffer, int16_t* pCpuError);
TOVCLT_API TovResult TovWriteGlobalDataBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                             int32_t hAdapter, int32_t hLine, int32_t lDBNumber,
                                             int32_t lStart, int32_t lCount, const uint8_t* pData,
                                             int16_t* pCpuError);

/* Multiple read and write lists: up to 18 areas in one S7 request. The lists
   and the response block are the caller's memory, integers in host order. */
#define TOVCLT_MAX_LIST_ITEMS 18
typedef struct TovMultipleReadList
{
    int32_t lItemCount;
    int32_t lReservedBytes; /* answer data bytes, each item rounded up to even */
    uint8_t abItems[TOVCLT_MAX_LIST_ITEMS][14]; /* caller tag, then the ANY pointer */
} TovMultipleReadList;
typedef struct TovMultipleWriteList
{
    int32_t lItemCount;
    int32_t lParameterBytes; /* 12 per item */
    uint8_t abItems[TOVCLT_MAX_LIST_ITEMS][14];
    uint8_t abData[240]; /* per item 0xFF, transport size, length, bytes, fill byte */
    int32_t lUsedData;   /* bytes of abData in use */
} TovMultipleWriteList;
/* The answer records: after a read tag, 16-bit status (0 or -1), 16-bit
   count and the bytes; after a write tag and 32-bit result. A read answer
   takes at most 296 bytes (a block of 304), a write answer 144 (152). */
typedef struct TovMultipleResponse
{
    int32_t lCursor;
    int32_t lLength;
    uint8_t abAnswer[296];
} TovMultipleResponse;

#ifdef __cplusplus
static_assert(sizeof(TovMultipleReadList) == 260, "TovMultipleReadList is 260 bytes");
static_assert(sizeof(TovMultipleWriteList) == 504, "TovMultipleWriteList is 504 bytes");
static_assert(sizeof(TovMultipleResponse) == 304, "TovMultipleResponse is 304 bytes");
#endif

TOVCLT_API TovResult Tov_MRL_Request_Init(TovMultipleReadList* pList);
TOVCLT_API TovResult Tov_MRL_Request_Add(TovMultipleReadList* pList, int32_t lTag, int32_t lArea,
                                         int32_t lDBNumber, int32_t lStart, int32_t lCount);
TOVCLT_API TovResult TovReadMultipleBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                          int32_t hAdapter, int32_t hLine,
                                          const TovMultipleReadList* pList,
                                          TovMultipleResponse* pResponse, int16_t* pCpuError);
/* Sets the cursor back to the first record; always 0. */
TOVCLT_API TovResult Tov_MRL_Response_Init(TovMultipleResponse* pResponse);
TOVCLT_API TovResult Tov_MWL_Response_Init(TovMultipleResponse* pResponse);
/* The next read record, its data left in the block; 0x6000003E at the end. */
TOVCLT_API TovResult Tov_MRL_Response_Next(TovMultipleResponse* pResponse, int32_t* plTag,
                                           int32_t* plStatus, int32_t* plCount, uint8_t** ppData);
/* The same with the data copied (0xE0000014 when they do not fit; the cursor stays). */
TOVCLT_API TovResult Tov_MRL_Response_NextEx(TovMultipleResponse* pResponse, int32_t* plTag,
                                             int32_t* plStatus, int32_t lBufferSize,
                                             int32_t* plCount, uint8_t* pBuffer);
TOVCLT_API TovResult Tov_MWL_Request_Init(TovMultipleWriteList* pList);
TOVCLT_API TovResult Tov_MWL_Request_Add(TovMultipleWriteList* pList, int32_t lTag, int32_t lArea,
                                         int32_t lDBNumber, int32_t lStart, int32_t lCount,
                                         const uint8_t* pData);
TOVCLT_API TovResult Tov_MWL_Request_Add_Bit(TovMultipleWriteList* pList, int32_t lTag,
                                             int32_t lArea, int32_t lDBNumber, int32_t lByteAddress,
                                             int32_t lBit, const uint8_t* pValue);
TOVCLT_API TovResult TovWriteMultipleBytes(TovContextHandle* pContextHandle, int32_t hClient,
                                           int32_t hAdapter, int32_t hLine,
                                           const TovMultipleWriteList* pList,
                                           TovMultipleResponse* pResponse, int16_t* pCpuError);
TOVCLT_API TovResult Tov_MWL_Response_Next(TovMultipleResponse* pResponse, int32_t* plTag,
                                           int32_t* plResult);

/* Kept for the export table; always 1. */
TOVCLT_API int32_t DllMain(void* hInstance, uint32_t dwReason, void* pReserved);

/* The P_ twins: on x86-64 Linux there is one calling convention, so each twin
   is the function of the same name without the prefix. */
#define TOVCLT_TWIN(name) TOVCLT_API __typeof__(name) P_##name;
TOVCLT_TWIN(TovServerOpen)
TOVCLT_TWIN(TovServerClose)
TOVCLT_TWIN(TovMpiOverComPortCreateAdapterEx)
TOVCLT_TWIN(TovISOonTCPCreateAdapter)
TOVCLT_TWIN(TovDeleteAdapter)
TOVCLT_TWIN(TovISOonTCPConnect)
TOVCLT_TWIN(TovDisConnect)
TOVCLT_TWIN(TovMpiOverComPortConnect)
TOVCLT_TWIN(TovWriteBit)

/* The raw stubs of the interface: the remote call without the guard of the
   functions above. A transport failure answers 0xE0000016 and leaves the
   context as it was; out-buffers (uint8_t**) are released by the caller with
   free(). No program of the system calls them. */
#define TOVRPC_STUB_EXPORTED(name, ret, ...)                                                       \
    TOVCLT_API TOVRPC_RET_##ret name(TOVRPC_EACH(TOVRPC_PROTO, __VA_ARGS__));
#define TOVRPC_STUB_INTERNAL(name, ret, ...)
#define TOVRPC_STUB_NONE(name, ret, ...)
#define TOVRPC_OP(no, name, ret, stub, ...) TOVRPC_STUB_##stub(name, ret, __VA_ARGS__)
#include "common/rpc/TovRpcOperations.inc"
#undef TOVRPC_OP
#undef TOVRPC_STUB_EXPORTED
#undef TOVRPC_STUB_INTERNAL
#undef TOVRPC_STUB_NONE

/* The ordinals of the exports. ELF binds by name; the numbers are kept so that
   the tables of the programs that bound by ordinal can be checked. */
#define TOVCLT_ORDINAL_TABLE(X)                                                                    \
    X(4, ComputeQuantityBytes)                                                                     \
    X(5, DllMain)                                                                                  \
    X(6, FormatAnyPtrForDataBits)                                                                  \
    X(7, FormatAnyPtrForDataTypes)                                                                 \
    X(8, IsValidRegion)                                                                            \
    X(9, TovDateTimeGetEx)                                                                         \
    X(11, Tov_MRL_Request_Add)                                                                     \
    X(12, Tov_MRL_Request_Init)                                                                    \
    X(13, Tov_MRL_Response_Init)                                                                   \
    X(14, Tov_MRL_Response_Next)                                                                   \
    X(15, Tov_MWL_Request_Add)                                                                     \
    X(16, Tov_MWL_Request_Add_Bit)                                                                 \
    X(17, Tov_MWL_Request_Init)                                                                    \
    X(18, Tov_MWL_Response_Init)                                                                   \
    X(19, Tov_MWL_Response_Next)                                                                   \
    X(20, TovConnectLine)                                                                          \
    X(21, TovCpuMRes)                                                                              \
    X(22, TovCpuStart)                                                                             \
    X(23, TovCpuStop)                                                                              \
    X(24, TovDateTimeGet)                                                                          \
    X(25, TovDateTimeSet)                                                                          \
    X(26, TovDeleteAdapter)                                                                        \
    X(27, TovDisConnect)                                                                           \
    X(28, TovDoBackup)                                                                             \
    X(29, TovGetCCReceivedString)                                                                  \
    X(30, TovGetCTReceivedString)                                                                  \
    X(31, TovGetLineDataUnitSize)                                                                  \
    X(32, TovGetLineState)                                                                         \
    X(33, TovGetListOfClients)                                                                     \
    X(34, TovGetMpiStatus)                                                                         \
    X(35, TovGetPlcList)                                                                           \
    X(36, TovISOonTCPConnect)                                                                      \
    X(37, TovISOonTCPCreateAdapter)                                                                \
    X(38, TovMpiOverComPortConnect)                                                                \
    X(39, TovMpiOverComPortCreateAdapter)                                                          \
    X(40, TovMpiOverComPortCreateAdapterEx)                                                        \
    X(41, TovMpiOverComPortCreateLine)                                                             \
    X(42, TovNegotiatePDUSize)                                                                     \
    X(43, TovReadBit)                                                                              \
    X(44, TovReadBytes)                                                                            \
    X(45, TovReadCounterWords)                                                                     \
    X(46, TovReadGlobalDataBytes)                                                                  \
    X(47, TovReadInputBytes)                                                                       \
    X(48, TovReadMerkerBytes)                                                                      \
    X(49, TovReadMultipleBytes)                                                                    \
    X(50, TovReadOutputBytes)                                                                      \
    X(51, TovReadPeripherieBytes)                                                                  \
    X(52, TovReadTimerWords)                                                                       \
    X(53, TovReceive)                                                                              \
    X(54, TovRPC_ConnectLine)                                                                      \
    X(55, TovRPC_CpuMRes)                                                                          \
    X(56, TovRPC_CpuStart)                                                                         \
    X(57, TovRPC_CpuStop)                                                                          \
    X(58, TovRPC_DateTimeGet)                                                                      \
    X(59, TovRPC_DateTimeSet)                                                                      \
    X(60, TovRPC_DeleteAdapter)                                                                    \
    X(61, TovRPC_DisConnect)                                                                       \
    X(62, TovRPC_DoBackup)                                                                         \
    X(63, TovRPC_GetCCReceivedString)                                                              \
    X(64, TovRPC_GetCTReceivedString)                                                              \
    X(65, TovRPC_GetLineState)                                                                     \
    X(66, TovRPC_GetListOfClients)                                                                 \
    X(67, TovRPC_GetPlcList)                                                                       \
    X(68, TovRPC_ISOonTCPConnect)                                                                  \
    X(69, TovRPC_ISOonTCPCreateAdapter)                                                            \
    X(70, TovRPC_MpiOverComPortConnect)                                                            \
    X(71, TovRPC_MpiOverComPortCreateAdapter)                                                      \
    X(72, TovRPC_MpiOverComPortCreateAdapterEx)                                                    \
    X(73, TovRPC_MpiOverComPortCreateLine)                                                         \
    X(74, TovRPC_MpiOverComPortGetAdapterStatus)                                                   \
    X(75, TovRPC_NegotiatePDUSize)                                                                 \
    X(76, TovRPC_ReadBit)                                                                          \
    X(77, TovRPC_ReadDataTypes)                                                                    \
    X(78, TovRPC_ReadMultipleDataTypes)                                                            \
    X(79, TovRPC_Receive)                                                                          \
    X(80, TovRPC_Send)                                                                             \
    X(81, TovRPC_SendCTAfterCR)                                                                    \
    X(82, TovRPC_ServerClose)                                                                      \
    X(83, TovRPC_ServerOpen)                                                                       \
    X(84, TovRPC_SetCROptionString)                                                                \
    X(85, TovRPC_SetCRString)                                                                      \
    X(86, TovRPC_SetCTString)                                                                      \
    X(87, TovRPC_SetDRString)                                                                      \
    X(88, TovRPC_SetPDUSize)                                                                       \
    X(89, TovRPC_Shutdown)                                                                         \
    X(90, TovRPC_SZLRead)                                                                          \
    X(91, TovRPC_WriteBit)                                                                         \
    X(92, TovRPC_WriteDataTypes)                                                                   \
    X(93, TovRPC_WriteMultipleDataTypes)                                                           \
    X(94, TovSend)                                                                                 \
    X(95, TovSendCTAfterCR)                                                                        \
    X(96, TovServerClose)                                                                          \
    X(97, TovServerOpen)                                                                           \
    X(98, TovSetCROptionString)                                                                    \
    X(99, TovSetCRString)                                                                          \
    X(100, TovSetCTString)                                                                         \
    X(101, TovSetDRString)                                                                         \
    X(102, TovSetPDUSize)                                                                          \
    X(103, TovSZLRead)                                                                             \
    X(104, TovWriteBit)                                                                            \
    X(105, TovWriteBytes)                                                                          \
    X(106, TovWriteCounterWords)                                                                   \
    X(107, TovWriteGlobalDataBytes)                                                                \
    X(108, TovWriteInputBytes)                                                                     \
    X(109, TovWriteMerkerBytes)                                                                    \
    X(110, TovWriteMultipleBytes)                                                                  \
    X(111, TovWriteOutputBytes)                                                                    \
    X(112, TovWritePeripherieBytes)                                                                \
    X(226, P_TovDeleteAdapter)                                                                     \
    X(227, P_TovDisConnect)                                                                        \
    X(236, P_TovISOonTCPConnect)                                                                   \
    X(237, P_TovISOonTCPCreateAdapter)                                                             \
    X(238, P_TovMpiOverComPortConnect)                                                             \
    X(240, P_TovMpiOverComPortCreateAdapterEx)                                                     \
    X(296, P_TovServerClose)                                                                       \
    X(297, P_TovServerOpen)                                                                        \
    X(298, P_TovWriteBit)                                                                          \
    X(300, Tov_MRL_Response_NextEx)                                                                \
    X(301, TovBausteinSchreiben)                                                                   \
    X(302, TovBausteinLesen)                                                                       \
    X(303, TovWLDSchreiben)                                                                        \
    X(304, TovWLDLesen)                                                                            \
    X(305, TovBausteinGueltigSetzenBlock)                                                          \
    X(306, TovBausteinUebersicht)                                                                  \
    X(307, TovCheckCpuType)                                                                        \
    X(308, TovMpiOverComPortConnect_D)                                                             \
    X(309, TovISOonTCPConnect_D)                                                                   \
    X(310, TovDoBackupEx)                                                                          \
    X(311, TovDeleteBlocks)                                                                        \
    X(312, TovDeleteBlocksType)                                                                    \
    X(313, TovCompress)
