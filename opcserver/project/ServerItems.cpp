/*
 * Holds the process-wide state through which the OPC address space reaches the project: one atomic
 * project pointer, one atomic stop flag and one static recursive lock, plus the splitting of an
 * item ID into station and tag parts. Each Server* function loads the pointer once and, when no
 * project is set, answers false or does nothing. Clearing the pointer with
 * SetServerProject(nullptr) is therefore what must come before the project is deleted. The
 * one-argument splitters take their separator from the OPC application's address-space delimiter.
 */
#include "opcserver/project/ServerItems.h"

#include "opcserver/datapoints/DataPoint.h"
#include "opcserver/project/OPCSrv.h"

#include "opcda/Application.h"

#include <atomic>

namespace tagserver
{
namespace
{
// Atomic so OPC threads can read it while the loader sets or clears it; it is a raw pointer, so it
// does not keep the project alive for a call that has already loaded it.
std::atomic<COPCSrv*> g_pProject{nullptr};
std::atomic<bool> g_bStopping{false};
} // namespace

std::recursive_mutex& GlobalServerLock()
{
    // A function-local static is built on the first call, so it exists before any project is
    // loaded and lives until the program ends.
    static std::recursive_mutex lock;
    return lock;
}

bool IsStopping()
{
    return g_bStopping.load();
}

void SetStopping(bool bStopping)
{
    g_bStopping.store(bStopping);
}

std::string GetNodePart(std::string_view strItemId, char cSeparator)
{
    // The head is cut to NodePartLength before the separator is searched: 600 'S' followed by
    // "/MW10" gives 512 'S'. When find returns npos, substr keeps the whole head.
    const std::string_view strHead = strItemId.substr(0, NodePartLength);
    return std::string(cSeparator == '\0' ? strHead : strHead.substr(0, strHead.find(cSeparator)));
}

std::string GetTagPart(std::string_view strItemId, char cSeparator)
{
    // The tag part is taken from the whole ID, not from the cut head, and starts after the first
    // separator. So "Press/DB1/W0" gives "DB1/W0", "/Level" gives "Level", and '\0' always gives
    // an empty tag.
    const std::size_t nSeparator =
        cSeparator == '\0' ? std::string_view::npos : strItemId.find(cSeparator);
    return nSeparator == std::string_view::npos ? std::string()
                                                : std::string(strItemId.substr(nSeparator + 1));
}

std::string GetNodePart(std::string_view strItemId)
{
    return GetNodePart(strItemId, opcda::Application::getApp()->getAddressSpaceDelimiter());
}

std::string GetTagPart(std::string_view strItemId)
{
    return GetTagPart(strItemId, opcda::Application::getApp()->getAddressSpaceDelimiter());
}

void SetServerProject(COPCSrv* pProject)
{
    g_pProject.store(pProject);
}

void ServerGetChildNames(const std::string& strElementId, std::int32_t nBrowseKind,
                         std::vector<std::string>& names)
{
    if (COPCSrv* pProject = g_pProject.load())
        pProject->getChildNamesOfNodeName(strElementId, nBrowseKind, names);
}

bool ServerIsNodeName(const std::string& strStation)
{
    COPCSrv* pProject = g_pProject.load();
    return pProject != nullptr && pProject->IsNodeName(strStation);
}

bool ServerIsTagName(const std::string& strStation, const std::string& strTag)
{
    COPCSrv* pProject = g_pProject.load();
    return pProject != nullptr && pProject->IsTagName(strStation, strTag);
}

bool ServerGetAccessRights(const std::string& strStation, const std::string& strTag,
                           std::uint32_t& dwRights)
{
    COPCSrv* pProject = g_pProject.load();
    return pProject != nullptr && pProject->GetAccessRightsByItemID(strStation, strTag, dwRights);
}

bool ServerGetTagDatatype(const std::string& strStation, const std::string& strTag,
                          platform::VARTYPE& vt)
{
    COPCSrv* pProject = g_pProject.load();
    return pProject != nullptr && pProject->GetTagDatatypeByItemID(strStation, strTag, vt);
}

bool ServerAddRequest(const std::string& strItemId, const std::string& strStation,
                      const std::string& strTag, std::unique_ptr<CDataPoint>& pDataPoint,
                      opcda::DaAddressSpaceElement* pElement)
{
    COPCSrv* pProject = g_pProject.load();
    return pProject != nullptr &&
           pProject->AddRequest(strItemId, strStation, strTag, pDataPoint, pElement);
}

void ServerKeepDataPoint(std::unique_ptr<CDataPoint> pDataPoint)
{
    // With no project, the moved-in pointer goes out of scope here and the data point is deleted
    // at once.
    if (COPCSrv* pProject = g_pProject.load())
        pProject->KeepDataPoint(std::move(pDataPoint));
}
} // namespace tagserver
