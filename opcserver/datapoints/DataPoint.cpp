/*
 * Binds one OPC item to one PLC address and keeps its value and quality up to date. The
 * constructor resolves the address once, from the station's configured tag or from the item text,
 * and shapes the value to the address type. The kind's constructor then calls Activate to register
 * the item or to load its simulated value. Reads come in through SetOpcReadValue and
 * SetOpcReadQuality, and writes through SetOpcWriteValue, which uses the codec functions and then
 * either the station's WriteValueToPLC or the simulated value. A read stores the bit container and
 * S7STRING maximum in m_ReadMemory, which the next write needs, and every change is passed on to
 * the address-space element.
 */
#include "opcserver/datapoints/DataPoint.h"

#include "opcda/DaAddressSpace.h"
#include "opcserver/base/Log.h"
#include "opcserver/datapoints/ValueConversion.h"
#include "opcserver/datapoints/Variable.h"
#include "platform/Cp1252.h"

#include <vector>

using platform::Variant;

namespace tagserver
{
namespace
{
// Holds the network lock for one scope and releases it on any return path. Copying is deleted so
// that each guard unlocks exactly once.
class CBusLock
{
public:
    explicit CBusLock(CDataPoint& dataPoint) : m_DataPoint(dataPoint) { m_DataPoint.Lock(); }
    ~CBusLock() { m_DataPoint.Unlock(); }
    CBusLock(const CBusLock&) = delete;
    CBusLock& operator=(const CBusLock&) = delete;

private:
    CDataPoint& m_DataPoint;
};
} // namespace

CDataPoint::CDataPoint(const SDataPointKind& kind, IDataPointBus& bus, IDataPointStation& station,
                       std::string_view strItemText, std::string strName,
                       opcda::DaAddressSpaceElement* pElement)
    : m_Kind(kind), m_strName(std::move(strName)), m_pElement(pElement), m_Bus(bus),
      m_Station(station)
{
    // A failed lookup leaves the object alive but inert: Activate does nothing, and every write is
    // refused with a configuration error.
    m_bInitOk = FindAddress(strItemText);
    if (!m_bInitOk)
        Log('E', m_Kind.szClass, "CDataPoint", this, "can not interpret this tagname, szTag=%.*s",
            static_cast<int>(strItemText.size()), strItemText.data());
    // The quality stays bad until a good read, a simulated value or a simulated write sets it.
    m_wQuality = OPC_QUALITY_BAD;
    m_Value = MakeEmptyVariant(m_Address.GetVarType());
    // DecodeReadValue leaves an array unchanged unless its count matches the item's, so an item of
    // count 10 needs its 10 elements here.
    if (m_bInitOk)
        if (platform::CSafeArray* pArray = m_Value.Array())
            pArray->Redim(m_Address.Count());
}

CDataPoint::~CDataPoint()
{
    m_wQuality = OPC_QUALITY_BAD;
    m_Value.Clear();
}

bool CDataPoint::FindAddress(std::string_view strItemText)
{
    if (!FindAnyAddress(strItemText))
        return false;
    const S7ItemArea eArea = m_Address.Area();
    // Areas other than DB and DX pass whatever their number. With the fetch/write limit of 255,
    // DB200 is accepted and DB300 is rejected.
    return (eArea != S7AreaDB && eArea != S7AreaDX) || m_Address.DBNumber() <= m_Kind.dwMaxDBNumber;
}

bool CDataPoint::FindAnyAddress(std::string_view strItemText)
{
    m_pVariable = m_Station.GetVariable(strItemText);
    if (m_pVariable != nullptr)
    {
        m_Address = m_pVariable->GetSource();
        // The tag's own access rights replace those its source text was parsed with.
        m_Address.SetAccessRights(m_pVariable->GetAccessRights());
        return m_Address.IsValid();
    }
    const std::string strText(strItemText);
    // For the ISO on TCP kind, which has kStationByteLimit, the parser's limit is the station's
    // largest request.
    const std::uint32_t dwByteLimit = m_Kind.dwByteLimit == kStationByteLimit
                                          ? m_Station.GetMaxRequestBytes()
                                          : m_Kind.dwByteLimit;
    if (!m_Address.Parse(strText.c_str(), dwByteLimit, m_Kind.eRuleSet, m_Station.GetPLCType()))
        return false;
    // A dynamic address is writable only if the parser allows writing and the station does not
    // make dynamic tags read only.
    const bool bWritable =
        m_Address.GetAccessRights() == S7AccessReadWritable && !m_Station.IsDynamicTagsReadOnly();
    m_Address.SetAccessRights(bWritable ? S7AccessReadWritable : S7AccessReadable);
    return true;
}

void CDataPoint::Activate()
{
    if (!m_bInitOk)
        return;
    if (!m_Station.IsSimulation())
    {
        AddToRequestList();
        // Deactivate relies on this flag, so only a registered item is removed from the request
        // list.
        m_bRegistered = true;
    }
    // This returns at once on a station that does not simulate.
    SetSimulationValue();
}

void CDataPoint::Deactivate()
{
    if (m_bRegistered)
        RemoveFromRequestList();
    m_bRegistered = false;
}

OpcQuality CDataPoint::GetQuality()
{
    CBusLock lock(*this);
    return m_wQuality;
}

Variant CDataPoint::GetValue()
{
    CBusLock lock(*this);
    return m_Value;
}

void CDataPoint::ChangeQuality(const char* szMethod, OpcQuality wQuality)
{
    // The log line appears only when the quality changes. The store below runs on every call.
    if (wQuality != m_wQuality)
        Log('E', m_Kind.szClass, szMethod, this,
            "OPC Quality for the tag '%s' changed from '%s' to '%s'", m_strName.c_str(),
            QualityToText(m_wQuality).c_str(), QualityToText(wQuality).c_str());
    m_wQuality = wQuality;
}

void CDataPoint::ValueChanged(const opcda::ValueQT& value)
{
    // After DetachElement the pointer is null and changes go nowhere.
    if (m_pElement != nullptr)
        m_pElement->valueChanged(value);
}

void CDataPoint::ReportToElement()
{
    // The timestamp is the moment of the report, not a time from the PLC.
    opcda::DateTime now;
    now.now();
    ValueChanged(opcda::ValueQT(m_Value, m_wQuality, now));
}

void CDataPoint::SetOpcReadQuality(OpcQuality wOpcQuality)
{
    Log('T', m_Kind.szClass, "SetOpcReadQuality", this, "Entry, wOpcQuality=0x%04x", wOpcQuality);
    ChangeQuality("SetOpcReadQuality", wOpcQuality);
    ReportToElement();
}

void CDataPoint::SetOpcReadValue(std::span<const std::uint8_t> data, S7ItemArea eS7Object,
                                 std::uint32_t ulBstNr, std::uint32_t ulByteNr,
                                 std::uint32_t ulCountBytes)
{
    const char* const szMethod = "SetOpcReadValue";
    Log('T', m_Kind.szClass, szMethod, this, "Entry");
    if (!m_bInitOk)
        return;
    if (m_Address.Area() != eS7Object)
    {
        Log('E', m_Kind.szClass, szMethod, this, "Objekt differs from requested Objekt");
        return;
    }
    if ((eS7Object == S7AreaDB || eS7Object == S7AreaDX) && m_Address.DBNumber() != ulBstNr)
    {
        Log('E', m_Kind.szClass, szMethod, this, "Block-No differs from requested Block-No");
        return;
    }
    // Item bytes 10 to 13 in a record that starts at byte 8 and covers 20 bytes give offset 2 and
    // end 14, which is within 28, so data[2..6) is decoded.
    const std::uint64_t ulItemFirst = m_Address.ByteNumber();
    const std::uint64_t ulItemEnd = ulItemFirst + m_Address.ByteSize();
    // An item of no bytes has nothing to read; the delivered bytes must hold the item.
    const std::uint64_t ulOffset = ulItemFirst - ulByteNr;
    // Each 2-byte PLC timer arrives as 4 bytes, so positions double. A timer at byte 6 of a record
    // that starts at 0 lies at delivered offset 12.
    const std::uint64_t ulFactor = m_Address.Type() == S7TypeTimer ? 2 : 1;
    if (ulItemFirst < ulByteNr || ulItemEnd > std::uint64_t{ulByteNr} + ulCountBytes ||
        m_Address.ByteSize() == 0 ||
        ulOffset * ulFactor + DeliveredBytesOfItem(m_Address) > data.size())
    {
        Log('T', m_Kind.szClass, szMethod, this, "Exit: Requested Data not in this Block");
        return;
    }
    // This fills m_Value in place and records the bit container or S7STRING maximum in
    // m_ReadMemory.
    DecodeReadValue(m_Address, m_Station.GetPLCType(),
                    data.subspan(ulOffset * ulFactor, DeliveredBytesOfItem(m_Address)), m_Value,
                    m_ReadMemory);
    ChangeQuality(szMethod, OPC_QUALITY_GOOD);
    ReportToElement();
    Log('T', m_Kind.szClass, szMethod, this, "Exit");
}

void CDataPoint::SetSimulationValue()
{
    if (!m_Station.IsSimulation())
        return;
    // The tag's own simulation value is used only while its simulation quality is good.
    if (m_pVariable != nullptr && m_pVariable->GetSimulationQuality() == SimulationQualityGood)
        m_Value = m_pVariable->GetSimulationValue();
    else
        m_Value = MakeZeroSimulationValue(m_Address);
    m_wQuality = OPC_QUALITY_GOOD;
    ReportToElement();
}

OpcQuality CDataPoint::WriteToSimulation(const Variant& value)
{
    const char* szError = nullptr;
    // When the store fails, the value and quality stay as they were.
    if (!StoreSimulatedWrite(m_Address, value, m_Value, szError))
    {
        Log('E', m_Kind.szClass, "SetOpcWriteValue", this, "%s", szError);
        return OPC_QUALITY_CONFIG_ERROR;
    }
    m_wQuality = OPC_QUALITY_GOOD;
    ReportToElement();
    return OPC_QUALITY_GOOD;
}

OpcQuality CDataPoint::SetOpcWriteValue(const Variant& value, Variant* pWritten)
{
    const char* const szMethod = "SetOpcWriteValue";
    // The lock keeps m_ReadMemory and m_wQuality unchanged by reads until the bytes are encoded
    // and sent.
    CBusLock lock(*this);
    Log('T', m_Kind.szClass, szMethod, this, "Entry");
    OpcQuality wResult = OPC_QUALITY_BAD;
    // EncodeWriteValue requires a zeroed buffer. A STRING text shorter than its item is written
    // followed by these zero bytes.
    std::vector<std::uint8_t> buffer(kWriteBufferBytes, 0);
    SWriteRequest request = CheckWriteValue(m_Address, value);
    if (!m_bInitOk)
        request = {OPC_QUALITY_CONFIG_ERROR, "Write not possible, can not interpret this tagname"};
    // OPC_QUALITY_BAD in wRefusal means no refusal. wResult stays bad unless a write path sets it.
    if (request.wRefusal == OPC_QUALITY_BAD)
    {
        if (m_Station.IsSimulation())
            wResult = WriteToSimulation(value);
        else
        {
            // EncodeWriteValue runs CheckWriteValue again before converting.
            request = EncodeWriteValue(m_Address, m_Station.GetPLCType(), GetBusProtocol(),
                                       m_wQuality, m_ReadMemory, value, buffer);
            if (request.wRefusal == OPC_QUALITY_BAD)
                wResult = m_Station.WriteValueToPLC(
                    buffer.data(), m_Address.Area(), m_Address.Type(), m_Address.DBNumber(),
                    request.dwStartByte, m_Address.Bit(), request.dwLength);
        }
    }
    // For a STRING or S7STRING text this is the cut text that reached the PLC, converted back to
    // UTF-16. Otherwise it is the client's value unchanged.
    if (pWritten != nullptr)
        *pWritten = request.writtenText
                        ? Variant::FromBstr(platform::Cp1252ToUtf16(*request.writtenText))
                        : value;
    // A refusal from either check or from encoding replaces wResult and is logged.
    if (request.wRefusal != OPC_QUALITY_BAD)
    {
        Log('E', m_Kind.szClass, szMethod, this, "%s", request.szError);
        wResult = request.wRefusal;
    }
    Log('T', m_Kind.szClass, szMethod, this, "Exit");
    return wResult;
}
} // namespace tagserver
