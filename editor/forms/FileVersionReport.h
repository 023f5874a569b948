#pragma once
// The file-version report's logic (the window frmFileInfo is thin over it):
// one row per file of the editor's program folder with its name, creation
// date and file version, two rows for our OPC layer, and the list saved as
// LOG/VERSIONS.TXT beside the program.

#include "editor/forms/RegionalFormats.h"

#include <filesystem>
#include <string>
#include <vector>

namespace editor
{
// The places the report looks at.
struct SFileVersionPlaces
{
    std::filesystem::path programFolder;    // the editor's root, which holds LOG
    std::filesystem::path executableFolder; // where opcclient lies
    std::filesystem::path registrationFile; // the OPC servers' registration file
};

// The editor's places: TAGFORGE_ROOT (else the executable's folder), the
// executable's folder, RUVI_OPC_REGISTRATION (else its default).
SFileVersionPlaces DefaultFileVersionPlaces();

// One row of the list, as cells: a Linux file name may hold a TAB.
struct SFileVersionRow
{
    std::string szName;
    std::string szDate;
    std::string szVersion;
    bool operator==(const SFileVersionRow&) const = default;
};

// The rows for the files (full paths, in the order given) and then the two
// OPC rows: opcclient in the executable's folder, found without regard to
// case, and the registration file; a missing one gives its name and
// szDoesNotExist (text 222). A file that cannot be read gives the row that
// its file information yields.
std::vector<SFileVersionRow> FileVersionRows(const std::vector<std::filesystem::path>& files,
                                             const SFileVersionPlaces& places,
                                             const CRegionalFormats& formats,
                                             const std::string& szDoesNotExist);

// The window's list: the rows of every file of the program folder in the
// order of ListFiles, then the OPC rows. A run-time error on the way is
// reported under "frmFileInfo.GetFileVersions" and ends the list there.
std::vector<SFileVersionRow> GetFileVersions(const SFileVersionPlaces& places,
                                             const CRegionalFormats& formats);

// "<program folder>/LOG/VERSIONS.TXT"
std::filesystem::path VersionsFilePath(const SFileVersionPlaces& places);

// The text of the saved file: per row the cells in Windows-1252, padded with
// blanks to 32, 20 and 18 characters (a longer cell whole), CR LF.
std::string VersionsFileText(const std::vector<SFileVersionRow>& rows);

// Replaces LOG/VERSIONS.TXT; LOG is not created. 0 when it is written, else
// the run-time error number: 76 "Path not found" when the folder is
// missing, 75 "Path/File access error" when it cannot be created or written.
int SaveVersionsFile(const SFileVersionPlaces& places, const std::vector<SFileVersionRow>& rows);

// The window's Save: the file written, then "File successfully saved as
// (<program folder>/LOG/VERSIONS.TXT)" (text 19). A file that cannot be
// written is a run-time error of "frmFileInfo.Save", and no success message
// follows it. True when the file was written.
bool SaveFileVersions(const SFileVersionPlaces& places, const std::vector<SFileVersionRow>& rows);
} // namespace editor
