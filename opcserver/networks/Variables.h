#pragma once
// The configured tags of one station, read from its tag file (CSV, or INI
// with a [Variables] section) and answered by tag name.

#include "opcserver/base/StopRequest.h"
#include "opcserver/datapoints/Variable.h"
#include "opcserver/parser/S7Item.h"
#include "platform/RegularFile.h"
#include "platform/Variant.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tagserver
{
// What the tag list needs of its station and project.
struct SVariablesStation
{
    S7ItemRuleSet eProtocolId; // the station's network rules
    PLCType ePLCType;
    bool bCaseSensitive; // [General] CaseSensitive of the project
    // Asked between the lines of the file: a stop leaves the list not initialised.
    const IStopRequest* pStop = nullptr;
};

// Orders names without regard to (ASCII) case.
struct CNoCaseLess
{
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

class CVariables
{
public:
    // strVariablesFile is the station's Variables value, resolved inside the
    // project folder; its extension (".csv" or ".ini", any case) chooses the reader.
    CVariables(const std::filesystem::path& projectFolder, std::string_view strVariablesFile,
               std::uint32_t dwByteLimit, const SVariablesStation& station);
    CVariables(const CVariables&) = delete;
    CVariables& operator=(const CVariables&) = delete;

    bool IsInitOk() const { return m_bInitOk; }
    const std::string& GetFileName() const { return m_strFileName; }

    // An exact match first; without CaseSensitive then a match without regard to case.
    const CVariable* GetVariable(std::string_view strName) const;
    bool IsTagName(std::string_view strName) const { return GetVariable(strName) != nullptr; }
    bool GetTagDatatype(std::string_view strName, platform::VARTYPE& vt) const;
    bool GetAccessRights(std::string_view strName, std::uint32_t& dwRights) const;
    // Appends prefix + name of every tag in case-insensitive alphabetical order.
    void AddTagNames(std::string_view strPrefix, std::vector<std::string>& names) const;

    // Adds the tags of CSV text; the lines end in LF or CR LF.
    void ReadCsvLines(std::istream& in);
    // Adds the tags of an INI tag file's [Variables] section (text: the
    // file's contents), refused whole when it does not fit the profile call's
    // buffer.
    void ReadIniSection(std::string_view strText);

private:
    void ReadAsCsvFile();
    void ReadAsIniFile();
    // The whole tag file, when it is a regular file within the bound.
    platform::EFileRead ReadTagFile(std::string& strText) const;
    // A tag file that is there but cannot be taken: the station fails.
    void RefuseFile(const char* szMethod, platform::EFileRead eRead);
    // False when the tag could not be stored; the list is then not initialised.
    bool AddTag(const std::string& strLine, std::string_view strName, std::string_view strFields,
                bool bWithSettings);
    bool ParseSource(const std::string& strLine, std::string_view strSource, CS7Parser& source);
    // True once a stop is requested; the list is then not initialised.
    bool StopReading();

    std::string m_strFileName;
    std::string m_strLoggedFileName; // escaped for the log
    std::filesystem::path m_Path; // empty when the name leads outside the project folder
    std::uint32_t m_dwByteLimit;
    SVariablesStation m_Station;
    bool m_bInitOk = false;
    std::map<std::string, CVariable, std::less<>> m_Tags;
    // Equal names in this order keep the order in which they were added.
    std::multiset<std::string, CNoCaseLess> m_SortedNames;
};
} // namespace tagserver
