#pragma once
// The project as the OPC layer sees it: stations are branches, their tags and
// PLC addresses are items. Elements are made on demand from item IDs; an
// added item gets its data point from the network that owns the station.

#include "opcda/DaAddressSpace.h"
#include "opcda/DaTransaction.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tagserver
{
class CDataPoint;

enum EDynamicTagKind : std::int32_t
{
    DynamicTagNone = 0,
    DynamicTagNode = 1, // a station (branch)
    DynamicTagItem = 2, // a tag or PLC address of a station
};

class DynamicTag : public opcda::DaAddressSpaceElement
{
public:
    DynamicTag();
    // Made by the layer for an item ID that a client adds: keeps the
    // station and tag parts and classifies the item ID.
    DynamicTag(const std::string& strItemId, const std::string& strName, std::uint32_t dwUserData,
               std::uint32_t dwObjectHandle, std::uint32_t dwParentHandle);
    ~DynamicTag() override;

    // Classifies the item ID: an item (tag or address), else a station, else none.
    EDynamicTagKind Classify(const std::string& strItemId);
    // A browsed station, or a browsed tag of the station strStation.
    void MakeNode(const std::string& strStation);
    void MakeItem(const std::string& strStation, const std::string& strTag);

    EDynamicTagKind GetKind() const { return m_eKind; }
    CDataPoint* GetDataPoint() const { return m_pDataPoint.get(); }

    void addedToAddressSpace() override;
    void removedFromAddressSpace() override;
    opcda::HRESULT queryProperties(std::vector<opcda::DaProperty>& properties) override;

private:
    // An item: its rights and data type as the project knows them.
    void SetItemData(const std::string& strStation, const std::string& strTag);

    EDynamicTagKind m_eKind = DynamicTagNone;
    std::string m_strStationPart;
    std::string m_strTagPart;
    std::unique_ptr<CDataPoint> m_pDataPoint;
};

class MyDaAddressSpaceRoot : public opcda::DaAddressSpaceRoot
{
public:
    opcda::HRESULT queryAddressSpaceElementData(const std::string& strItemId,
                                                opcda::DaAddressSpaceElement*& pElement) override;
    opcda::HRESULT
    queryAddressSpaceElementChildren(const std::string& strElementId,
                                     std::vector<opcda::DaAddressSpaceElement*>& children) override;
};

class MyTransaction : public opcda::DaTransaction
{
public:
    using DaTransaction::DaTransaction;
    opcda::HRESULT handleReadRequests() override;
    opcda::HRESULT handleWriteRequests() override;
};

class MyCreator : public opcda::Creator
{
public:
    opcda::DaAddressSpaceRoot* createDaAddressSpaceRoot() override;
    opcda::DaTransaction* createTransaction(opcda::TransactionType eType,
                                            std::vector<opcda::DaRequest*> requests,
                                            std::uint32_t dwSessionHandle) override;
    opcda::DaAddressSpaceElement*
    createInternalDaAddressSpaceElement(const std::string& strItemId, const std::string& strName,
                                        std::uint32_t dwUserData, std::uint32_t dwObjectHandle,
                                        std::uint32_t dwParentHandle) override;
};
} // namespace tagserver
