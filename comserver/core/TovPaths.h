#pragma once
// The server's folders and files, all derived from the program folder.

#include <filesystem>

struct STovPaths
{
    std::filesystem::path programDir;
    std::filesystem::path iniDir;  // programDir/INI
    std::filesystem::path logDir;  // programDir/LOG
    std::filesystem::path iniFile; // iniDir/TovcomSrv.ini
};

STovPaths MakeTovPaths(const std::filesystem::path& programDir);

// The program folder: TOVCOM_ROOT when set, else the folder of the executable.
std::filesystem::path GetTovProgramFolder();
