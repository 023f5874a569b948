#pragma once
// The S7 jobs that the server runs with its own message framework. A job
// builds its message (header, parameter part, data part), runs it on an
// exchange (send, wait for the answer, take it apart) and checks the answer.
// A failed job answers its error ORed with its job code (GetResult).
// CReadData and CWriteData read and write an area of any length in pieces
// that fit the line's PDU.

#include "common/IsoS7Codec.h"
#include "common/TovResult.h"
#include "comserver/jobs/TovS7Answer.h"
#include "comserver/jobs/TovS7Exchange.h"

#include <cstdint>

class CTelegramm
{
public:
    virtual ~CTelegramm() = default;
    CTelegramm(const CTelegramm&) = delete;
    CTelegramm& operator=(const CTelegramm&) = delete;

    virtual std::uint16_t GetJobCode() const = 0;
    // 0 when the job has no error, else the error ORed with the job code.
    TovResult GetResult() const { return m_uError == 0 ? 0 : m_uError | GetJobCode(); }
    // One exchange of the job: build, send, receive, take apart, check.
    virtual TovResult Run(CTovS7Exchange& exchange);

protected:
    explicit CTelegramm(std::uint8_t uMessageType) : m_uMessageType(uMessageType) {}

    // The parameter part; an error ends the job before anything is sent.
    virtual TovResult PutParameter(isos7::Bytes& out) = 0;
    virtual void PutData(isos7::Bytes&) {}
    // True when the answer taken apart into m_Answer is the one expected;
    // may set the error.
    virtual bool CheckAnswer() = 0;
    // The whole message into out; false when the parameter part failed.
    bool BuildMessage(isos7::Bytes& out);
    void SetError(TovResult error)
    {
        if (m_uError == 0)
            m_uError = error;
    }

    TovResult m_uError = 0;
    tovs7::SMessage m_Answer; // points into the exchange's answer

private:
    const std::uint8_t m_uMessageType;
};

// The checks that the variable jobs share: an S7 acknowledgement of the
// function with one item whose return code is 0xFF. Sets the error and
// answers false otherwise (refusedItem for a refused item).
bool CheckVarJobAnswer(const tovs7::SMessage& answer, std::uint8_t uFunction, TovResult refusedItem,
                       TovResult& error);

// Reads count elements of an area (bytes; timers and counters 2 bytes each).
class CReadData : public CTelegramm
{
public:
    static constexpr std::uint16_t kJobCode = 0xF800;
    // Bytes of a read answer around its data.
    static constexpr std::uint16_t kAnswerOverhead = 18;

    CReadData(TovArea eArea, std::uint16_t uDbNumber, std::uint16_t uStart, std::uint16_t uCount);
    std::uint16_t GetJobCode() const override { return kJobCode; }
    // Runs one job step per piece until all bytes are read.
    TovResult Run(CTovS7Exchange& exchange) override;
    // The bytes read, once Run answered 0.
    const isos7::Bytes& Data() const { return m_Data; }

private:
    TovResult PutParameter(isos7::Bytes& out) override;
    bool CheckAnswer() override;

    const TovArea m_eArea;
    const std::uint16_t m_uDbNumber;
    std::uint32_t m_uNextStart;
    std::uint32_t m_uPiece = 0; // bytes of the current step
    isos7::Bytes m_Data;
    std::size_t m_nRead = 0;
};

// Writes bytes to an area; for timers and counters the bytes are 2 per
// element and the pointer counts elements.
class CWriteData : public CTelegramm
{
public:
    static constexpr std::uint16_t kJobCode = 0xF900;
    // Bytes of a write request around its data.
    static constexpr std::uint16_t kRequestOverhead = 28;

    CWriteData(TovArea eArea, std::uint16_t uDbNumber, std::uint16_t uStart, isos7::ByteView data);
    std::uint16_t GetJobCode() const override { return kJobCode; }
    TovResult Run(CTovS7Exchange& exchange) override;

private:
    TovResult PutParameter(isos7::Bytes& out) override;
    void PutData(isos7::Bytes& out) override;
    bool CheckAnswer() override;

    const TovArea m_eArea;
    const std::uint16_t m_uDbNumber;
    const isos7::ByteView m_Data;
    std::uint32_t m_uNextStart;
    std::uint32_t m_uPiece = 0;
    std::size_t m_nWritten = 0;
};
