/*
 * Derives the server's INI folder, LOG folder and INI file from one program folder, and locates
 * that program folder through the platform layer.
 */
#include "comserver/core/TovPaths.h"

#include "platform/ProgramFolder.h"

STovPaths MakeTovPaths(const std::filesystem::path& programDir)
{
    STovPaths paths;
    paths.programDir = programDir;
    paths.iniDir = programDir / "INI";
    paths.logDir = programDir / "LOG";
    paths.iniFile = paths.iniDir / "TovcomSrv.ini";
    return paths;
}

std::filesystem::path GetTovProgramFolder()
{
    return platform::GetProgramFolder("TOVCOM_ROOT");
}
