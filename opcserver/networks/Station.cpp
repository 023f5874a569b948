/*
 * Holds the part of a station shared by all protocols and resolves item names for it. A name is
 * looked up first in the configured tag list, then parsed as a PLC address within the station's
 * request limit and PLC type. Derived stations call ReadCommonKeys, then CheckPLCType and
 * CheckVariablesFile, then CreateVariables. Any failing step clears m_bInitOk, which makes
 * CreateVariables skip loading, so the tag list stays null.
 */
#include "opcserver/networks/Station.h"

#include "opcserver/base/Log.h"
#include "opcserver/networks/Bus.h"
#include "opcserver/networks/ProfileFile.h"
#include "platform/IniFile.h"

namespace tagserver
{
namespace
{
constexpr const char* kClass = "CStation::";
constexpr std::uint32_t kPLCTypeSize = 200;
} // namespace

EDynamicTags ParseDynamicTags(std::string_view strText)
{
    if (platform::EqualsNoCase(strText, "off"))
        return DynamicTagsOff;
    if (platform::EqualsNoCase(strText, "ro"))
        return DynamicTagsReadOnly;
    // Any other text, including an empty value from a missing key, means read write.
    return DynamicTagsReadWrite;
}

PLCType ParsePLCType(std::string_view strText)
{
    if (platform::EqualsNoCase(strText, "S7"))
        return PLCTypeS7;
    if (platform::EqualsNoCase(strText, "S5"))
        return PLCTypeS5;
    if (platform::EqualsNoCase(strText, "Ruvi IEC1131"))
        return PLCTypeIEC1131;
    return PLCTypeNone;
}

CStation::CStation(CBus& bus, std::string strName) : m_Bus(bus), m_strName(std::move(strName)) {}

CStation::~CStation() = default;

S7ItemRuleSet CStation::GetProtocolId() const
{
    return m_Bus.GetProtocolId();
}

const CVariable* CStation::GetVariable(std::string_view strName) const
{
    return m_pVariables ? m_pVariables->GetVariable(strName) : nullptr;
}

void CStation::AddTagNames(std::string_view strPrefix, std::vector<std::string>& names) const
{
    if (m_pVariables)
        m_pVariables->AddTagNames(strPrefix, names);
}

bool CStation::ParseAddress(const std::string& strText, CS7Parser& parser) const
{
    // The parse is limited to GetMaxRequestBytes, so an array or string larger than one request of
    // this station is not a valid address.
    return parser.Parse(strText.c_str(), GetMaxRequestBytes(), GetProtocolId(), m_ePLCType);
}

bool CStation::IsTagName(const std::string& strText) const
{
    if (GetVariable(strText) != nullptr)
        return true;
    CS7Parser parser;
    // A configured tag counts whatever DynamicTags says; a raw address counts only when
    // DynamicTags is not off.
    return m_eDynamicTags != DynamicTagsOff && ParseAddress(strText, parser);
}

bool CStation::GetTagDatatype(const std::string& strText, platform::VARTYPE& vt) const
{
    if (const CVariable* pVariable = GetVariable(strText))
    {
        vt = pVariable->GetSource().GetVarType();
        return true;
    }
    CS7Parser parser;
    // Unlike IsTagName, this path does not consult DynamicTags, so an address gets a data type
    // even when dynamic tags are off.
    if (!ParseAddress(strText, parser))
        return false;
    vt = parser.GetVarType();
    return true;
}

bool CStation::GetAccessRights(const std::string& strText, std::uint32_t& dwRights) const
{
    if (const CVariable* pVariable = GetVariable(strText))
    {
        dwRights = pVariable->GetAccessRights();
        return true;
    }
    CS7Parser parser;
    if (!ParseAddress(strText, parser))
        return false;
    // An address writable by the parser stays writable only when DynamicTags is not ro; with ro,
    // or with a read-only address, only read rights are given.
    dwRights =
        parser.GetAccessRights() == S7AccessReadWritable && m_eDynamicTags != DynamicTagsReadOnly
            ? S7AccessReadWritable
            : S7AccessReadable;
    return true;
}

void CStation::ReadCommonKeys(const CProfileFile& file, std::uint32_t nTextSize)
{
    const char* szSection = m_strName.c_str();
    // DynamicTags defaults to empty text, which ParseDynamicTags turns into read write with the
    // default flag set.
    const std::string strDynamicTags = file.GetString(szSection, "DynamicTags", "", nTextSize);
    m_strVariablesFile = file.GetString(szSection, "Variables", "", nTextSize);
    // The PLC type goes through a 200-byte buffer, so at most 199 characters are kept before
    // parsing.
    m_strPLCType = file.GetString(szSection, "PLCType", "S7", kPLCTypeSize);
    const std::string strSimulation = file.GetString(szSection, "Simulation", "OFF", nTextSize);
    m_eDynamicTags = ParseDynamicTags(strDynamicTags);
    // True for any text outside the three keywords, a missing key or a typo alike, so the log can
    // show "(Default)".
    m_bDynamicTagsDefault = !platform::EqualsNoCase(strDynamicTags, "off") &&
                            !platform::EqualsNoCase(strDynamicTags, "ro") &&
                            !platform::EqualsNoCase(strDynamicTags, "rw");
    m_bSimulation = platform::EqualsNoCase(strSimulation, "on");
}

void CStation::CheckPLCType(const CProfileFile& file, bool bS7Only)
{
    m_ePLCType = ParsePLCType(m_strPLCType);
    // With bS7Only, a recognised S5 or IEC1131 type is demoted to none and so reported as invalid.
    if (bS7Only && m_ePLCType != PLCTypeS7)
        m_ePLCType = PLCTypeNone;
    if (m_ePLCType != PLCTypeNone)
        return;
    Log('E', kClass, "CStation", this, "Invalid PLC-Type for Station %s in File %s",
        m_strName.c_str(), file.GetName().c_str());
    // Clearing the flag makes CreateVariables skip the tag list.
    m_bInitOk = false;
}

void CStation::CheckVariablesFile(const CProfileFile& file)
{
    if (!m_strVariablesFile.empty())
        return;
    Log('E', kClass, "CStation", this, "No Variables Filename for Station %s in File %s detected",
        m_strName.c_str(), file.GetName().c_str());
    m_bInitOk = false;
}

const char* CStation::DynamicTagsText() const
{
    switch (m_eDynamicTags)
    {
    case DynamicTagsOff:
        return "off";
    case DynamicTagsReadOnly:
        return "read only";
    case DynamicTagsReadWrite:
        // ReadWrite falls through to the default flag, which selects between the two read-write
        // texts.
        break;
    }
    return m_bDynamicTagsDefault ? "read write (Default)" : "read write";
}

void CStation::CreateVariables(const char* szClass)
{
    // After a failed check no list is built, m_pVariables stays null and every tag lookup returns
    // null.
    if (!m_bInitOk)
        return;
    const IBusProject& project = m_Bus.GetProject();
    // The project is passed as the stop source that the loader polls between entries.
    m_pVariables = std::make_unique<CVariables>(
        project.GetProjectFolder(), m_strVariablesFile, GetMaxRequestBytes(),
        SVariablesStation{GetProtocolId(), m_ePLCType, project.IsCaseSensitive(), &project});
    if (m_pVariables->IsInitOk())
        return;
    // A stop during the load is no fault of the file.
    if (!project.IsStopRequested())
        Log('E', szClass, "CStation", this, "create Variables failed");
    // A list that failed is dropped, so lookups never see a partly loaded list.
    m_pVariables.reset();
    m_bInitOk = false;
}
} // namespace tagserver
