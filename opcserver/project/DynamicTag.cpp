/*
 * Builds the OPC DA address space on demand from item IDs. Each element splits its ID into a
 * station part and a tag part and asks the project whether the pair names a tag (an item) or only
 * the station names a station (a branch). An item registers with the network that owns its station
 * when it is added, through a data point that it then owns. On removal it either destroys that
 * data point or, while the server is stopping, hands it to the project. The root answers lookups
 * and browsing, and transactions read cached values and write through data points under the global
 * server lock.
 */
#include "opcserver/project/DynamicTag.h"

#include "opcserver/base/Log.h"
#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/networks/Bus.h"
#include "opcserver/networks/Variables.h"
#include "opcserver/project/ServerItems.h"

#include "opcda/Application.h"
#include "platform/EscapedText.h"

#include <algorithm>
#include <mutex>

namespace tagserver
{
namespace
{
constexpr const char* kClass = "DynamicTag::";

// The address-space delimiter of the running OPC application; MakeItem joins station and tag with
// it.
char Separator()
{
    return opcda::Application::getApp()->getAddressSpaceDelimiter();
}
} // namespace

DynamicTag::DynamicTag() = default;

// The station and tag parts are split from the item ID before the body runs, and
// addedToAddressSpace uses them later.
DynamicTag::DynamicTag(const std::string& strItemId, const std::string& strName,
                       std::uint32_t dwUserData, std::uint32_t dwObjectHandle,
                       std::uint32_t dwParentHandle)
    : DaAddressSpaceElement(strItemId, strName, dwUserData, dwObjectHandle, dwParentHandle),
      m_strStationPart(GetNodePart(strItemId)), m_strTagPart(GetTagPart(strItemId))
{
    Log('T', kClass, "DynamicTag", this, "create new DynamicTag for %s",
        platform::EscapedText(strItemId).c_str());
    // An item is named by its tag part and a station by its station part. An unknown ID keeps the
    // name it was passed.
    switch (Classify(strItemId))
    {
    case DynamicTagItem:
        Log('T', kClass, "DynamicTag", this, "create new Tag for %s",
            platform::EscapedText(strItemId).c_str());
        setName(m_strTagPart);
        break;
    case DynamicTagNode:
        Log('T', kClass, "DynamicTag", this, "create new Node for %s",
            platform::EscapedText(strItemId).c_str());
        setName(m_strStationPart);
        break;
    case DynamicTagNone:
        break;
    }
}

DynamicTag::~DynamicTag()
{
    Log('T', kClass, "~DynamicTag", this, "delete Tag for %s",
        platform::EscapedText(getItemId()).c_str());
}

// The tag check comes first, so an ID whose station and tag are both known becomes an item rather
// than a branch. A branch has no I/O and has children. The kind is stored in m_eKind and also
// returned.
EDynamicTagKind DynamicTag::Classify(const std::string& strItemId)
{
    const std::string strStation = GetNodePart(strItemId);
    const std::string strTag = GetTagPart(strItemId);
    if (ServerIsTagName(strStation, strTag))
        SetItemData(strStation, strTag);
    else if (ServerIsNodeName(strStation))
    {
        setIoMode(opcda::kIoModeNone);
        setHasChildren(true);
        m_eKind = DynamicTagNode;
    }
    else
        m_eKind = DynamicTagNone;
    return m_eKind;
}

// A browsed station: its name and item ID are both the station name alone.
void DynamicTag::MakeNode(const std::string& strStation)
{
    setName(strStation);
    setItemId(strStation);
    setIoMode(opcda::kIoModeNone);
    setHasChildren(true);
    m_eKind = DynamicTagNode;
}

// A browsed tag gets the item ID station + delimiter + tag, the same form that Classify splits
// back.
void DynamicTag::MakeItem(const std::string& strStation, const std::string& strTag)
{
    setName(strTag);
    setItemId(strStation + Separator() + strTag);
    SetItemData(strStation, strTag);
}

// Rights start as readable and the type as VT_EMPTY. The project queries receive these start
// values to fill in. Items report value changes and have no children.
void DynamicTag::SetItemData(const std::string& strStation, const std::string& strTag)
{
    std::uint32_t dwRights = opcda::kAccessReadable;
    platform::VARTYPE vt = platform::VT_EMPTY;
    ServerGetAccessRights(strStation, strTag, dwRights);
    ServerGetTagDatatype(strStation, strTag, vt);
    setAccessRights(dwRights);
    setDatatype(vt);
    setIoMode(opcda::kIoModeReport);
    setHasChildren(false);
    m_eKind = DynamicTagItem;
}

// Only items are registered. m_pDataPoint is passed by reference so that the network accepting the
// request can fill it, all under the global server lock.
void DynamicTag::addedToAddressSpace()
{
    std::lock_guard<std::recursive_mutex> lock(GlobalServerLock());
    if (m_eKind != DynamicTagItem)
        return;
    Log('T', kClass, "addedToAddressSpace", this, "AddRequest for Item %s",
        platform::EscapedText(getItemId()).c_str());
    ServerAddRequest(getItemId(), m_strStationPart, m_strTagPart, m_pDataPoint, this);
}

// Elements without a data point, including branches and unregistered IDs, only log.
void DynamicTag::removedFromAddressSpace()
{
    std::lock_guard<std::recursive_mutex> lock(GlobalServerLock());
    Log('T', kClass, "removedFromAddressSpace", this, "RemoveRequest for Item %s",
        platform::EscapedText(getItemId()).c_str());
    if (!m_pDataPoint)
        return;
    // While stopping, ownership moves to the project through ServerKeepDataPoint instead of
    // destroying the data point here. The reset that follows then acts on an empty pointer.
    if (IsStopping())
    {
        // The drivers still run until the project is deleted: the data point
        // lets go of this element under the lock it delivers under, and the
        // project keeps it until then.
        m_pDataPoint->Lock();
        m_pDataPoint->DetachElement();
        m_pDataPoint->Unlock();
        ServerKeepDataPoint(std::move(m_pDataPoint));
    }
    m_pDataPoint.reset();
}

// No extra properties are added; the list is left as passed.
opcda::HRESULT DynamicTag::queryProperties(std::vector<opcda::DaProperty>&)
{
    return opcda::S_OK;
}

opcda::HRESULT
MyDaAddressSpaceRoot::queryAddressSpaceElementData(const std::string& strItemId,
                                                   opcda::DaAddressSpaceElement*& pElement)
{
    // A temporary element made with the default constructor, used only to classify the ID.
    auto pTag = std::make_unique<DynamicTag>();
    pElement = nullptr;
    // An unknown ID returns OPC_E_BADTYPE with pElement set to null.
    if (pTag->Classify(strItemId) == DynamicTagNone)
        return opcda::OPC_E_BADTYPE;
    // The full item ID is used as both name and ID, replacing the shorter name Classify set.
    // Ownership passes to the caller through the raw pointer.
    pTag->setName(strItemId);
    pTag->setItemId(strItemId);
    pElement = pTag.release();
    return opcda::S_OK;
}

opcda::HRESULT MyDaAddressSpaceRoot::queryAddressSpaceElementChildren(
    const std::string& strElementId, std::vector<opcda::DaAddressSpaceElement*>& children)
{
    // An empty element ID is the root, whose children are stations; any other ID is taken as a
    // station whose tags are listed.
    const std::int32_t nBrowseKind = strElementId.empty() ? BrowseStations : BrowseTags;
    std::vector<std::string> names;
    ServerGetChildNames(strElementId, nBrowseKind, names);
    // Stations come from every network; tags are sorted by their list already.
    if (nBrowseKind == BrowseStations)
        std::stable_sort(names.begin(), names.end(), CNoCaseLess());
    for (const std::string& strName : names)
    {
        auto pTag = std::make_unique<DynamicTag>();
        if (nBrowseKind == BrowseStations)
            pTag->MakeNode(strName);
        else
            pTag->MakeItem(strElementId, strName);
        // Each child is handed to the caller as an owning raw pointer.
        children.push_back(pTag.release());
    }
    return opcda::S_OK;
}

opcda::HRESULT MyTransaction::handleReadRequests()
{
    for (opcda::DaRequest* pRequest : getRequests())
    {
        // A request without an element fails with E_FAIL and the loop moves on to the next
        // request.
        opcda::DaAddressSpaceElement* pElement = pRequest->getAddressSpaceElement();
        if (pElement == nullptr)
        {
            pRequest->setResult(opcda::E_FAIL);
            continue;
        }
        opcda::ValueQT value;
        // Property 0 is the item value, taken from the element's cache. Any other property id
        // answers an unsigned byte zero with good quality.
        if (pRequest->getPropertyId() == 0)
            pElement->getCacheValue(value);
        else
            value = opcda::ValueQT(platform::Variant::FromUI1(0), OPC_QUALITY_GOOD, {});
        pRequest->setValue(std::move(value));
        pRequest->setResult(opcda::S_OK);
    }
    return completeRequests();
}

// Writes run under the global server lock, and valuesChanged is called only after the lock is
// released.
opcda::HRESULT MyTransaction::handleWriteRequests()
{
    {
        std::lock_guard<std::recursive_mutex> lock(GlobalServerLock());
        for (opcda::DaRequest* pRequest : getRequests())
        {
            // Elements of another class give a null pTag and fail with E_FAIL below.
            auto* pTag = dynamic_cast<DynamicTag*>(pRequest->getAddressSpaceElement());
            // A request with no element is skipped without any result being set.
            if (pRequest->getAddressSpaceElement() == nullptr)
                continue;
            CDataPoint* pDataPoint = pTag ? pTag->GetDataPoint() : nullptr;
            platform::Variant written;
            // Counts as written only when the data point returns good quality. The value as
            // converted for the PLC comes back in written.
            const bool bWritten = pDataPoint != nullptr &&
                                  pDataPoint->SetOpcWriteValue(pRequest->getValue().getData(),
                                                               &written) == OPC_QUALITY_GOOD;
            pRequest->setResult(bWritten ? opcda::S_OK : opcda::E_FAIL);
            // valuesChanged publishes the value as the PLC now holds it.
            if (bWritten)
            {
                opcda::ValueQT value = pRequest->getValue();
                value.setData(std::move(written));
                pRequest->setValue(std::move(value));
            }
        }
    }
    // A negative HRESULT from valuesChanged is returned at once, and the requests are not
    // completed.
    const opcda::HRESULT hr = valuesChanged();
    if (hr < 0)
        return hr;
    return completeRequests();
}

// Factories for the OPC layer, which takes ownership of each object returned.
opcda::DaAddressSpaceRoot* MyCreator::createDaAddressSpaceRoot()
{
    return new MyDaAddressSpaceRoot;
}

opcda::DaTransaction* MyCreator::createTransaction(opcda::TransactionType eType,
                                                   std::vector<opcda::DaRequest*> requests,
                                                   std::uint32_t dwSessionHandle)
{
    return new MyTransaction(eType, std::move(requests), dwSessionHandle);
}

opcda::DaAddressSpaceElement* MyCreator::createInternalDaAddressSpaceElement(
    const std::string& strItemId, const std::string& strName, std::uint32_t dwUserData,
    std::uint32_t dwObjectHandle, std::uint32_t dwParentHandle)
{
    return new DynamicTag(strItemId, strName, dwUserData, dwObjectHandle, dwParentHandle);
}
} // namespace tagserver
