#pragma once
// Test support of the clean-up's form and window: Tagserver.ini with the
// network NET1 (NET1.ini, written as net1.INI) and its device CPU1
// (CPU1.csv), read from the folder by the project reader; beside them a tag
// file and a backup that the project does not use.

#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/tests/ProjectFixture.h"

namespace editor::test
{
class CSettleProjectFixture : public CProjectFixture
{
protected:
    CSettleProjectFixture()
    {
        WriteFile("Tagserver.ini", "[General]\r\nUsedSeparator=/\r\n\r\n[NET1]\r\n"
                                   "Protocol=ISOoverTCPIP\r\nConfiguration=NET1.ini\r\n");
        WriteFile("net1.INI", "[General]\r\n\r\n[CPU1]\r\nPLCType=S7\r\n"
                              "RemoteIPAddress=127.0.0.3\r\nVariables=CPU1.csv\r\n");
        WriteFile("CPU1.csv", "Level;MW10;RW\r\n");
        WriteFile("CPU2.csv", "Level;MW10;RW\r\n");
        WriteFile("old.bak", "x");
        NewProject("Tagserver.ini");
        Main().gOPC->Refresh();
    }
};
} // namespace editor::test
