/*
 * Builds the file-version report and writes it out. GetFileVersions lists the program folder and
 * passes the paths to FileVersionRows. FileVersionRows makes one row per file through Row, then
 * adds the opcclient row and the registration-file row through RowOrMissing. The form shows these
 * rows and later hands them back to SaveFileVersions, which writes them with SaveVersionsFile and
 * VersionsFileText and turns any failure into a run-time error reported by RunGuarded.
 */
#include "editor/forms/FileVersionReport.h"

#include "editor/forms/FileInfo.h"
#include "editor/forms/FileVersionInfo.h"
#include "editor/model/Files.h"
#include "editor/model/ProgramState.h"
#include "editor/model/RuntimeError.h"
#include "editor/model/TextRules.h"
#include "editor/model/Texts.h"
#include "opcda/OpcRegistration.h"
#include "platform/Cp1252.h"
#include "platform/ProgramFolder.h"

#include <cerrno>
#include <cstdio>

namespace editor
{
namespace
{
constexpr int kErrPathAccess = 75;
constexpr int kErrPathNotFound = 76;

SFileVersionRow Row(const std::filesystem::path& path, const CRegionalFormats& formats)
{
    CFileInfo info(formats);
    info.FullPathName(path.string());
    CFileVersionInfo version;
    version.FullPathName(info.FullPathName());
    // The date column is the creation time in the regional format; the version column stays empty
    // for a file without a version resource.
    return {info.FileName(), info.FormatFileDate(info.CreationTime()),
            version.Available() ? version.FileVersion() : std::string()};
}

// A row for a file that may be missing: its name and the missing text then.
SFileVersionRow RowOrMissing(const std::filesystem::path& path, const std::string& szName,
                             const CRegionalFormats& formats, const std::string& szDoesNotExist)
{
    CFileInfo info(formats);
    info.FullPathName(path.string());
    // An empty file name is taken as a missing file: the row shows the given name, with the
    // missing text in the date column and no version.
    if (info.FileName().empty())
        return {szName, szDoesNotExist, ""};
    // Row resolves the path again through its own CFileInfo.
    return Row(path, formats);
}

} // namespace

SFileVersionPlaces DefaultFileVersionPlaces()
{
    return {platform::GetProgramFolder("TAGFORGE_ROOT"), platform::GetExecutableFolder(),
            opcda::RegistrationPath()};
}

std::vector<SFileVersionRow> FileVersionRows(const std::vector<std::filesystem::path>& files,
                                             const SFileVersionPlaces& places,
                                             const CRegionalFormats& formats,
                                             const std::string& szDoesNotExist)
{
    std::vector<SFileVersionRow> rows;
    for (const auto& file : files)
        rows.push_back(Row(file, formats));
    const auto client = platform::ResolveInFolder(places.executableFolder, "opcclient");
    // When opcclient is not found in the folder at all, the same missing row is built directly.
    rows.push_back(client ? RowOrMissing(*client, "opcclient", formats, szDoesNotExist)
                          : SFileVersionRow{"opcclient", szDoesNotExist, ""});
    rows.push_back(RowOrMissing(places.registrationFile,
                                places.registrationFile.filename().string(), formats,
                                szDoesNotExist));
    return rows;
}

std::vector<SFileVersionRow> GetFileVersions(const SFileVersionPlaces& places,
                                             const CRegionalFormats& formats)
{
    std::vector<SFileVersionRow> rows;
    RunGuarded("frmFileInfo.GetFileVersions",
               [&]
               {
                   std::string szFolder = places.programFolder.string();
                   std::vector<std::filesystem::path> files;
                   // When ListFiles yields nothing, the file list stays empty and only the two OPC
                   // rows follow.
                   if (const auto names = ListFiles(szFolder, "*.*"))
                       files.assign(names->begin(), names->end());
                   rows = FileVersionRows(files, places, formats, GetText(222));
               });
    return rows;
}

std::filesystem::path VersionsFilePath(const SFileVersionPlaces& places)
{
    return places.programFolder / "LOG" / "VERSIONS.TXT";
}

std::string VersionsFileText(const std::vector<SFileVersionRow>& rows)
{
    std::string szText;
    for (const SFileVersionRow& row : rows)
    {
        // Widths count characters, as Windows-1252 holds one in a byte.
        szText += platform::Utf8ToCp1252(PadRight(row.szName, 32) + PadRight(row.szDate, 20) +
                                         PadRight(row.szVersion, 18)) +
                  "\r\n";
    }
    return szText;
}

int SaveVersionsFile(const SFileVersionPlaces& places, const std::vector<SFileVersionRow>& rows)
{
    const std::filesystem::path path = VersionsFilePath(places);
    // "wb" replaces any earlier file; a missing LOG folder makes the open fail rather than being
    // created.
    std::FILE* pFile = std::fopen(path.c_str(), "wb");
    if (pFile == nullptr)
        return errno == ENOENT || errno == ENOTDIR ? kErrPathNotFound : kErrPathAccess;
    const std::string szText = VersionsFileText(rows);
    const bool bWritten = std::fwrite(szText.data(), 1, szText.size(), pFile) == szText.size();
    // A failure to close after a complete write is ignored, as it always was.
    std::fclose(pFile);
    // A short write also gives 75, even though the file was opened.
    return bWritten ? 0 : kErrPathAccess;
}

bool SaveFileVersions(const SFileVersionPlaces& places, const std::vector<SFileVersionRow>& rows)
{
    return RunGuarded("frmFileInfo.Save",
                      [&]
                      {
                          // Throwing makes RunGuarded report the error under "frmFileInfo.Save"
                          // and skips the success message below.
                          if (const int nError = SaveVersionsFile(places, rows); nError != 0)
                              throw CRuntimeError(
                                  nError, nError == kErrPathNotFound
                                              ? "Path not found"
                                              : std::string(RuntimeErrorDescription(nError)));
                          Notifier().ShowMessage(GetText(19) + " (" +
                                                 VersionsFilePath(places).generic_string() + ")");
                      });
}
} // namespace editor
