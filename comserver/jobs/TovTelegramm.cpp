/*
 * Builds and runs the S7 jobs of the framework. CTelegramm::Run does one round trip: BuildMessage
 * takes the subclass's parameter and data parts, the exchange sends and receives, ParseMessage
 * fills m_Answer with views into the exchange's answer, and the subclass's CheckAnswer judges the
 * result. CReadData and CWriteData loop over that round trip. Before each step they size a piece
 * from the line's PDU, and after it they advance their start and byte count, so m_uPiece must be
 * set before CTelegramm::Run builds the message.
 */
#include "comserver/jobs/TovTelegramm.h"

#include <algorithm>

namespace
{
// Writes big-endian and keeps only the low 16 bits of value.
void PutU16(isos7::Bytes& out, std::size_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// The bytes of the next piece: at most what the PDU carries besides the
// overhead, whole elements of timers and counters; 0 when the PDU is too
// small for any.
std::uint32_t PieceBytes(TovArea eArea, std::size_t remaining, std::uint16_t uPduSize,
                         std::uint16_t uOverhead)
{
    // Example: a PDU of 240 with overhead 18 allows at most 222 bytes per piece.
    if (uPduSize <= uOverhead)
        return 0;
    std::uint32_t piece =
        static_cast<std::uint32_t>(std::min<std::size_t>(remaining, uPduSize - uOverhead));
    if (isos7::IsTimerOrCounter(eArea))
        piece &= ~1u;
    return piece;
}

// The parameter part of a read or write of one item.
TovResult PutVarParameter(isos7::Bytes& out, std::uint8_t uFunction, TovArea eArea,
                          std::uint16_t uDbNumber, std::uint32_t uStart, std::uint32_t uBytes)
{
    // The pointer counts timers and counters in elements, so a 10-byte piece asks for 5.
    const bool bWords = isos7::IsTimerOrCounter(eArea);
    const isos7::SVariable variable{eArea, uDbNumber, uStart,
                                    static_cast<std::uint16_t>(bWords ? uBytes / 2 : uBytes), 0};
    isos7::AnyPointer pointer;
    const TovResult result = isos7::BuildAnyPointer(variable, false, pointer);
    if (result != tov::TOV_OK)
        return result;
    out = isos7::BuildVarParameter(uFunction, {&pointer, 1});
    return tov::TOV_OK;
}
} // namespace

bool CTelegramm::BuildMessage(isos7::Bytes& out)
{
    isos7::Bytes param;
    // An error from the parameter part is recorded, and nothing is built or sent.
    if (const TovResult result = PutParameter(param); result != tov::TOV_OK)
    {
        SetError(result);
        return false;
    }
    isos7::Bytes data;
    PutData(data);
    // The PDU reference (bytes 4 and 5) is the exchange's.
    out = {isos7::kProtocolId, m_uMessageType, 0x00, 0x00, 0x00, 0x00};
    PutU16(out, param.size());
    PutU16(out, data.size());
    // Both acknowledgement types get the two error bytes, set to zero.
    if (m_uMessageType == isos7::kMsgAck || m_uMessageType == isos7::kMsgAckData)
        out.insert(out.end(), {0x00, 0x00});
    out.insert(out.end(), param.begin(), param.end());
    out.insert(out.end(), data.begin(), data.end());
    return true;
}

TovResult CTelegramm::Run(CTovS7Exchange& exchange)
{
    // Each Run starts without an error, including every piece step of the loops; within a run,
    // SetError keeps only the first error.
    m_uError = 0;
    isos7::Bytes message;
    if (!BuildMessage(message))
        return GetResult();
    // Any send failure is reported as an invalid response, not with the exchange's own code.
    if (exchange.Send(message) != tov::TOV_OK)
    {
        SetError(tov::TOV_E_INVALID_RESPONSE_MSG);
        return GetResult();
    }
    if (const TovResult result = exchange.Receive(); result != tov::TOV_OK)
    {
        SetError(result);
        return GetResult();
    }
    // A message that fails to parse, and one whose CheckAnswer fails without setting an error,
    // both end as an invalid response. An error that CheckAnswer already set is kept, because
    // SetError does not overwrite it.
    if (tovs7::ParseMessage(exchange.Answer(), m_Answer) && CheckAnswer())
        return tov::TOV_OK;
    SetError(tov::TOV_E_INVALID_RESPONSE_MSG);
    return GetResult();
}

// The first failing condition decides the error. param is read only once its length is known to be
// 2, and data[0] only when data is not empty.
bool CheckVarJobAnswer(const tovs7::SMessage& answer, std::uint8_t uFunction, TovResult refusedItem,
                       TovResult& error)
{
    // The CPU's refusal is told before the form of the answer is looked at.
    if (answer.uProtocolId != isos7::kProtocolId)
        error = tov::TOV_E_UNKNOWN_MSGTYPE;
    else if (answer.uType == isos7::kMsgAck ||
             (answer.uType == isos7::kMsgAckData &&
              (answer.uErrorClass != 0 || answer.uErrorCode != 0)))
        error = tov::TOV_A_COMMAND_NOT_POSSIBLE;
    else if (answer.uType != isos7::kMsgAckData)
        error = tov::TOV_E_UNKNOWN_MSGTYPE;
    else if (answer.uParamLength != 2)
        error = tov::TOV_E_NO_PLAUSIBLE_LEN;
    else if (answer.param[0] != uFunction || answer.param[1] != 0x01)
        error = tov::TOV_E_INVALID_BLOC_1;
    else if (answer.data.empty() || answer.data[0] != isos7::kReturnOk)
        error = refusedItem;
    else
        return true;
    return false;
}

// m_Data is sized up front for all elements, and CheckAnswer fills it piece by piece at m_nRead.
CReadData::CReadData(TovArea eArea, std::uint16_t uDbNumber, std::uint16_t uStart,
                     std::uint16_t uCount)
    : CTelegramm(isos7::kMsgJob), m_eArea(eArea), m_uDbNumber(uDbNumber), m_uNextStart(uStart),
      m_Data(isos7::ElementBytes(eArea, uCount))
{
}

TovResult CReadData::PutParameter(isos7::Bytes& out)
{
    return PutVarParameter(out, isos7::kFuncReadVar, m_eArea, m_uDbNumber, m_uNextStart, m_uPiece);
}

bool CReadData::CheckAnswer()
{
    if (!CheckVarJobAnswer(m_Answer, isos7::kFuncReadVar, tov::TOV_A_CANNOT_READ_DATA, m_uError))
        return false;
    tovs7::SReadItem item;
    if (!tovs7::ReadItemAt(m_Answer.data, 0, item))
    {
        SetError(tov::TOV_E_NO_PLAUSIBLE_LEN);
        return false;
    }
    if (item.uTransportSize != isos7::kDataBit && item.uTransportSize != isos7::kDataByte &&
        item.uTransportSize != isos7::kDataOctets)
    {
        SetError(tov::TOV_A_CANNOT_READ_DATA);
        return false;
    }
    // More than asked would overrun the result; nothing while bytes remain
    // would never end the read.
    if (item.bytes.size() > m_Data.size() - m_nRead || item.bytes.empty())
    {
        SetError(tov::TOV_E_RECEIVEBUFFER_TOO_SMALL);
        return false;
    }
    std::copy(item.bytes.begin(), item.bytes.end(),
              m_Data.begin() + static_cast<std::ptrdiff_t>(m_nRead));
    m_nRead += item.bytes.size();
    // Example: a 20-byte piece advances the start by 10 elements in a timer area, or by 20 bytes
    // in a data block.
    m_uNextStart += static_cast<std::uint32_t>(
        isos7::IsTimerOrCounter(m_eArea) ? item.bytes.size() / 2 : item.bytes.size());
    return true;
}

TovResult CReadData::Run(CTovS7Exchange& exchange)
{
    // Each step advances m_nRead by what the PLC actually sent, which may be less than m_uPiece,
    // and the next piece is sized from what remains.
    while (m_nRead < m_Data.size())
    {
        m_uPiece =
            PieceBytes(m_eArea, m_Data.size() - m_nRead, exchange.GetPduSize(), kAnswerOverhead);
        if (m_uPiece == 0)
        {
            m_uError = tov::TOV_E_NO_PLAUSIBLE_LEN;
            return GetResult();
        }
        if (const TovResult result = CTelegramm::Run(exchange); result != tov::TOV_OK)
            return result;
    }
    return tov::TOV_OK;
}

// m_Data is a view, so the caller's bytes must outlive Run.
CWriteData::CWriteData(TovArea eArea, std::uint16_t uDbNumber, std::uint16_t uStart,
                       isos7::ByteView data)
    : CTelegramm(isos7::kMsgJob), m_eArea(eArea), m_uDbNumber(uDbNumber), m_Data(data),
      m_uNextStart(uStart)
{
}

TovResult CWriteData::PutParameter(isos7::Bytes& out)
{
    return PutVarParameter(out, isos7::kFuncWriteVar, m_eArea, m_uDbNumber, m_uNextStart, m_uPiece);
}

void CWriteData::PutData(isos7::Bytes& out)
{
    // TovAreaAny01, timers and counters use octet transport with the length in bytes; other areas
    // use byte transport with the length in bits. Example: a 6-byte piece gives a length field of
    // 6 or 48.
    const bool bOctets = m_eArea == TovAreaAny01 || isos7::IsTimerOrCounter(m_eArea);
    out = {isos7::kReturnOk, bOctets ? isos7::kDataOctets : isos7::kDataByte};
    PutU16(out, bOctets ? m_uPiece : m_uPiece * 8u);
    const auto first = m_Data.begin() + static_cast<std::ptrdiff_t>(m_nWritten);
    out.insert(out.end(), first, first + m_uPiece);
}

bool CWriteData::CheckAnswer()
{
    return CheckVarJobAnswer(m_Answer, isos7::kFuncWriteVar, tov::TOV_A_CANNOT_WRITE_DATA,
                             m_uError);
}

TovResult CWriteData::Run(CTovS7Exchange& exchange)
{
    while (m_nWritten < m_Data.size())
    {
        m_uPiece = PieceBytes(m_eArea, m_Data.size() - m_nWritten, exchange.GetPduSize(),
                              kRequestOverhead);
        if (m_uPiece == 0)
        {
            m_uError = tov::TOV_E_NO_PLAUSIBLE_LEN;
            return GetResult();
        }
        if (const TovResult result = CTelegramm::Run(exchange); result != tov::TOV_OK)
            return result;
        // The write advances by the full piece once the answer is accepted, since that answer
        // carries only a return code.
        m_nWritten += m_uPiece;
        m_uNextStart += isos7::IsTimerOrCounter(m_eArea) ? m_uPiece / 2 : m_uPiece;
    }
    return tov::TOV_OK;
}
