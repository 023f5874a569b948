#pragma once
// CDataPoint: one OPC item bound to one PLC item address. It holds the parsed
// address, the item's value and quality, converts PLC bytes into the value
// and a client's value into PLC bytes, and hands every change to the item's
// address-space element. Each driver derives its kind, which adds only the
// registration with the driver's request list.

#include "opcda/ValueQT.h"
#include "opcserver/datapoints/DataPointCodec.h"
#include "opcserver/datapoints/OpcQuality.h"
#include "opcserver/parser/S7Parser.h"
#include "platform/Variant.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace opcda
{
class DaAddressSpaceElement;
}

namespace tagserver
{
class CVariable;

// What a data point needs of its network (CBus provides it): the lock, which may be
// entered again by the thread that holds it, and its protocol number.
class IDataPointBus
{
public:
    virtual ~IDataPointBus() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // 1 MPI, 2 fetch/write, 3 ISO on TCP.
    virtual S7ItemRuleSet GetProtocolId() const = 0;
};

// What a data point needs of its station (CStation provides it).
class IDataPointStation
{
public:
    virtual ~IDataPointStation() = default;
    virtual PLCType GetPLCType() const = 0;
    virtual bool IsSimulation() const = 0;
    // DynamicTags "ro": addresses are read only.
    virtual bool IsDynamicTagsReadOnly() const = 0;
    // The configured tag of that name, or null.
    virtual const CVariable* GetVariable(std::string_view strName) const = 0;
    virtual std::uint32_t GetMaxRequestBytes() const = 0;
    // Writes nLength bytes of pData (for bits: the container) to the PLC.
    virtual OpcQuality WriteValueToPLC(const std::uint8_t* pData, S7ItemArea eArea,
                                       S7ItemType eType, std::uint32_t dwDBNumber,
                                       std::uint32_t dwByteNumber, std::uint32_t dwBit,
                                       std::uint32_t dwLength) = 0;
};

// Byte limit of a kind that parses with its station's largest request.
inline constexpr std::uint32_t kStationByteLimit = 0;

// How a network kind finds its items' addresses. Every kind tries the
// station's configured tag first and parses the item text only when there is
// none, so that a tag whose name is itself an address reads its own source.
struct SDataPointKind
{
    const char* szClass; // class text of the kind's log lines
    std::uint32_t dwByteLimit;
    S7ItemRuleSet eRuleSet;
    // Highest data block the protocol can name; an item of a higher one is no item.
    std::uint32_t dwMaxDBNumber = 65535;
};

inline constexpr SDataPointKind kMPIDataPointKind{"CMPIDataPoint::", S7ByteLimitMPI, S7RuleSetMPI};
inline constexpr SDataPointKind kISOonTCPDataPointKind{"CISOonTCPDataPoint::", kStationByteLimit,
                                                       S7RuleSetMPI};
// A fetch/write header carries the low 8 bits of the DB number only.
inline constexpr SDataPointKind kRWTCPDataPointKind{"CRWTCPDataPoint::", S7ByteLimitFetchWrite,
                                                    S7RuleSetFetchWrite, 255};

class CDataPoint
{
public:
    virtual ~CDataPoint();
    CDataPoint(const CDataPoint&) = delete;
    CDataPoint& operator=(const CDataPoint&) = delete;

    // The network's lock.
    void Lock() { m_Bus.Lock(); }
    void Unlock() { m_Bus.Unlock(); }

    bool IsInitOk() const { return m_bInitOk; }
    S7ItemRuleSet GetBusProtocol() const { return m_Bus.GetProtocolId(); }
    const CS7Parser& GetAddress() const { return m_Address; }
    const std::string& GetName() const { return m_strName; }
    IDataPointStation& GetStation() const { return m_Station; }
    // Copies taken under the network's lock.
    OpcQuality GetQuality();
    platform::Variant GetValue();

    // The quality alone; the value stays.
    void SetOpcReadQuality(OpcQuality wOpcQuality);
    // data is one request record as the driver delivers it: its first byte is
    // byte ulByteNr of area eS7Object (and data block ulBstNr), the record
    // covers ulCountBytes PLC bytes (timers: four delivered bytes per timer).
    void SetOpcReadValue(std::span<const std::uint8_t> data, S7ItemArea eS7Object,
                         std::uint32_t ulBstNr, std::uint32_t ulByteNr, std::uint32_t ulCountBytes);
    // A simulating station's item takes its simulated value.
    void SetSimulationValue();
    // Converts and writes one client value; 0xC0 when the write completed.
    // pWritten, when given, then gets what clients are to see of the item
    // until its next read: the value as written, which for a text on a STRING
    // or S7STRING item is the text cut as the PLC holds it.
    OpcQuality SetOpcWriteValue(const platform::Variant& value,
                                platform::Variant* pWritten = nullptr);
    // Under the network lock: no value reaches the element from now on, so
    // that the element may go while its drivers still run.
    void DetachElement() { m_pElement = nullptr; }

protected:
    CDataPoint(const SDataPointKind& kind, IDataPointBus& bus, IDataPointStation& station,
               std::string_view strItemText, std::string strName,
               opcda::DaAddressSpaceElement* pElement);

    // The kind's constructor ends with this: the item joins the driver's
    // request list unless the station simulates, then takes its simulated value.
    void Activate();
    // The kind's destructor begins with this: the item leaves the request list.
    void Deactivate();

    virtual void AddToRequestList() = 0;
    virtual void RemoveFromRequestList() = 0;
    // Every new value or quality: the element's valueChanged, when there is an element.
    virtual void ValueChanged(const opcda::ValueQT& value);

    const char* ClassText() const { return m_Kind.szClass; }

private:
    // The address of the configured tag or of the item text, within the kind's data blocks.
    bool FindAddress(std::string_view strItemText);
    bool FindAnyAddress(std::string_view strItemText);
    // Logs the change of quality and stores it.
    void ChangeQuality(const char* szMethod, OpcQuality wQuality);
    void ReportToElement();
    OpcQuality WriteToSimulation(const platform::Variant& value);

    const SDataPointKind& m_Kind;
    bool m_bInitOk = true;
    bool m_bRegistered = false;
    CS7Parser m_Address;
    platform::Variant m_Value;
    OpcQuality m_wQuality = OPC_QUALITY_NOT_CONNECTED;
    std::string m_strName;
    opcda::DaAddressSpaceElement* m_pElement;
    SReadMemory m_ReadMemory;
    IDataPointBus& m_Bus;
    IDataPointStation& m_Station;
    const CVariable* m_pVariable = nullptr;
};
} // namespace tagserver
