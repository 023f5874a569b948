#pragma once
// One operation's exchange of S7 messages on one line, whatever carries the
// line (MPI or ISO-on-TCP): the request goes out in a data buffer of the
// adapter, the answer is taken with the line's ReceiveUserData and copied
// into the exchange's own buffer. Buffers and the PDU reference state belong
// to the exchange, never to the process, so operations on other lines run
// side by side without sharing anything.
//
// Every request gets the next PDU reference of its line; an answer to a job
// of the PLC (type 3, during a block download) keeps the PLC's reference. An
// answer that carries another reference (a late answer to an earlier request
// that timed out) is dropped and the wait goes on; jobs that the PLC sends
// itself (type 1) carry the PLC's references and are always delivered.
//
//   CTovS7Exchange exchange(*checked.adapter, *checked.line, CTovS7Exchange::DirectAnswerMs());
//   TovResult result = exchange.Send(request);
//   if (result == 0)
//       result = exchange.Receive(); // 0xA000002D when no answer came in time
//   ... exchange.Answer() ...

#include "common/IsoS7Codec.h"
#include "common/TovResult.h"
#include "comserver/core/TovAdapters.h"
#include "comserver/core/TovLineBase.h"
#include "platform/Clock.h"

#include <cstdint>

class CTovS7Exchange
{
public:
    // The answer time limits of the two kinds of exchange: the jobs of the
    // framework, and the operations that build their messages themselves.
    static std::uint32_t JobAnswerMs() { return platform::Timeout("S7JobAnswer", 30'000); }
    static std::uint32_t DirectAnswerMs() { return platform::Timeout("S7DirectAnswer", 10'000); }

    // The caller keeps strong references to the adapter and the line while
    // the exchange lives.
    CTovS7Exchange(CTovAdapterBase& adapter, CTovLineBase& line, std::uint32_t uAnswerMs);
    CTovS7Exchange(const CTovS7Exchange&) = delete;
    CTovS7Exchange& operator=(const CTovS7Exchange&) = delete;

    // Sends one S7 message with the next reference of the line (bytes 4 and
    // 5 are overwritten, but for an answer to the PLC's job) and starts the
    // answer's time limit. 0xE0000073 for
    // a message that is empty, shorter than an S7 header or longer than the
    // line's PDU, 0xE0000003 without a data buffer, else the line's Send result.
    TovResult Send(isos7::ByteView message);
    // Waits for the answer to the last request until its time limit is up:
    // 0 with the message in Answer(), 0xA000002D when none came, or the
    // line's error (the wait may then be continued with another call).
    TovResult Receive();

    const isos7::Bytes& Answer() const { return m_Answer; }
    std::uint16_t GetPduSize() const { return m_Line.GetPduSize(); }
    // The reference that the last request carried.
    std::uint16_t GetPduReference() const { return m_uPduReference; }

private:
    bool IsAnswerToRequest() const;

    CTovAdapterBase& m_Adapter;
    CTovLineBase& m_Line;
    const std::uint32_t m_uAnswerMs;
    std::uint64_t m_uDeadline = 0;
    std::uint16_t m_uPduReference = 0;
    isos7::Bytes m_Answer;
};
