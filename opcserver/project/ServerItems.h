#pragma once
// The item ID of the OPC side (station, separator, tag or PLC address) and
// the free functions through which the address space reaches the project.

#include "platform/Variant.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace opcda
{
class DaAddressSpaceElement;
}

namespace tagserver
{
class COPCSrv;
class CDataPoint;

// Longest station part of an item ID.
inline constexpr std::size_t NodePartLength = 512;

// The first NodePartLength characters of the item ID, cut before the first
// separator ('\0': none).
std::string GetNodePart(std::string_view strItemId, char cSeparator);
// Everything after the first separator; empty when there is none.
std::string GetTagPart(std::string_view strItemId, char cSeparator);
// The same with the OPC layer's address-space delimiter.
std::string GetNodePart(std::string_view strItemId);
std::string GetTagPart(std::string_view strItemId);

// The outermost lock of the server; the shell never takes it itself. The
// project hands it to its networks (IBusProject).
std::recursive_mutex& GlobalServerLock();
// Set after the OPC layer was told to stop: removing an element then keeps its data point.
bool IsStopping();
void SetStopping(bool bStopping);

// The one project that the functions below ask; null before loading and
// after the project was deleted (then every question answers false).
void SetServerProject(COPCSrv* pProject);

void ServerGetChildNames(const std::string& strElementId, std::int32_t nBrowseKind,
                         std::vector<std::string>& names);
bool ServerIsNodeName(const std::string& strStation);
bool ServerIsTagName(const std::string& strStation, const std::string& strTag);
bool ServerGetAccessRights(const std::string& strStation, const std::string& strTag,
                           std::uint32_t& dwRights);
bool ServerGetTagDatatype(const std::string& strStation, const std::string& strTag,
                          platform::VARTYPE& vt);
bool ServerAddRequest(const std::string& strItemId, const std::string& strStation,
                      const std::string& strTag, std::unique_ptr<CDataPoint>& pDataPoint,
                      opcda::DaAddressSpaceElement* pElement);
// Keeps a data point that the stop leaves to the project's deletion (it is
// deleted at once when there is no project).
void ServerKeepDataPoint(std::unique_ptr<CDataPoint> pDataPoint);
} // namespace tagserver
