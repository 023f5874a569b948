#pragma once
// The files of a project as the editor reads and writes them: names stored in
// the project resolve inside the project folder (letter case ignored, "\" a
// separator, never outside); values are Windows-1252 on disk and UTF-8 in
// memory; every file is written whole with CR LF line ends.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/IniFile.h"

namespace editor
{
// The section of the project and network files that holds their settings.
constexpr std::string_view kGeneral = "General";

// The path of a stored file name in gszProjectPath, found as the tag server
// finds it (platform::ResolveStoredName); nullopt for a name that is refused
// (empty, absolute, "..") and while the project has no folder.
std::optional<std::filesystem::path> ProjectFilePath(std::string_view szName);

// True when the project folder holds a file of the stored name, in any
// letter case, that the project neither read when it was opened nor wrote
// since: another program's file, which a save under that name would replace.
bool IsForeignProjectFile(std::string_view szName);

// True when the stored name is a regular file of the project folder.
bool ProjectFileExists(std::string_view szName);
// The bytes of the stored file; nullopt when it is no readable regular file.
// A file read is recorded as one of the project's (gProjectFilesSeen), as is
// each file that WriteProjectFile writes.
std::optional<std::string> ReadProjectFile(std::string_view szName);

// Keys of a section that the editor does not read, with their values as
// read (UTF-8), in file order: settings of the tag server alone that a save
// hands on unchanged.
using CKeptKeys = std::vector<std::pair<std::string, std::string>>;

// One project file read as the editor's profile calls see it.
class CProjectFileReader
{
public:
    // False when the name is refused or is no readable regular file.
    bool Load(std::string_view szName);

    // The value as read (at most 254 bytes, not cleaned), in UTF-8; nullopt
    // when the key is missing.
    std::optional<std::string> RawValue(std::string_view szSection, std::string_view szKey) const;
    // The value cleaned by ParseINISetting; nullopt when the key is missing.
    std::optional<std::string> Value(std::string_view szSection, std::string_view szKey) const;
    // Every section header as written, in file order, also a repeat in other
    // case; blank names and exactly "General" are left out.
    std::vector<std::string> SectionNames() const;
    // The keys of the section that no RawValue or Value call has asked for yet.
    CKeptKeys UnreadKeys(std::string_view szSection) const;

private:
    void NoteAsked(std::string_view szSection, std::string_view szKey) const;

    platform::CIniFile m_Ini;
    // Section and key of every value asked for, in capitals.
    mutable std::set<std::pair<std::string, std::string>> m_Asked;
};

// The text of a project file as the editor writes it: for each section its
// header, its keys in order and one empty line; or a tag file's lines.
class CProjectFileText
{
public:
    void Section(std::string_view szName);
    void Key(std::string_view szKey, std::string_view szValue);
    void Key(std::string_view szKey, std::int32_t nValue);
    // The kept keys that this section has not written yet.
    void Keep(const CKeptKeys& keys);
    // The empty line that ends a section.
    void EndSection();
    // One line of UTF-8 text.
    void Line(std::string_view szLine);
    // The other text after this one; its last section goes on.
    void Append(const CProjectFileText& other);
    // Windows-1252 bytes with CR LF line ends.
    const std::string& Bytes() const { return m_Bytes; }

private:
    std::string m_Bytes;
    // The keys of the current section, in capitals.
    std::set<std::string> m_SectionKeys;
};

// Replaces the stored file with the text: written whole to a new file in the
// same folder and renamed over the old one, which stays as it was after a
// failure. The spelling of the name that exists in the folder is written, so
// a save makes no second file in other letter case; each other spelling that
// exists too adds the save warning text 212 + " (" + name + ")" of
// nWarningType. False when the name is refused, the name is taken by
// something other than a regular file, or the write fails.
bool WriteProjectFile(std::string_view szName, const CProjectFileText& text,
                      std::int32_t nWarningType);
// Whether an object's file may be written at all: false, with a save warning
// of nType, while the file has no name (text nNoNameText, a blank and the
// object's name) or the project no folder (text 214 and a blank).
bool ProjectFileWritable(std::int32_t nType, const std::string& szFileName,
                         std::int32_t nNoNameText, std::string_view szObjectName);
// Called with the path of each project file right after it was replaced;
// none by default. Tests end a save there, as a kill would, or count the
// replacements.
void SetFileReplacedHook(std::function<void(const std::filesystem::path&)> hook);

// Reading primitives of the project files. A count: the whole text numeric
// and not negative, rounded half to even; nullopt otherwise and beyond 32
// bits, so that a key too large is refused like any other bad value.
std::optional<std::int32_t> CountValue(std::string_view szValue);
// The number the text begins with (0 for none); nullopt beyond a double.
std::optional<double> LeadingNumber(std::string_view szValue);
// Text 207, a blank, the key and the value in brackets: "Error reading
// parameter Baudrate (9600)".
std::string ReadError(std::string_view szKey, std::string_view szValue);
} // namespace editor
