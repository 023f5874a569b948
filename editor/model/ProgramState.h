#pragma once
// The editor's program-wide values: the loaded project, the project folder,
// the interface language, the selection of the project tree, the command-line
// modes, the options and the two warning lists. One object, reached through
// Main(); tests start each case from ResetMain().

#include "editor/model/FileRecord.h"
#include "editor/model/Interfaces.h"
#include "editor/model/Warnings.h"

#include <cstdint>
#include <memory>
#include <string>

namespace editor
{
class cOPC;

class CProgramState
{
public:
    // The project being edited; none before New or Open.
    std::shared_ptr<cOPC> gOPC;
    // The project folder, ending in "/" once set.
    std::string gszProjectPath;
    // The primary language id of the interface: 7 German, 9 English, 16 Italian.
    std::int32_t gnLanguage = 0;
    bool gbShowHint = false;
    // 1-based positions of the network and the device selected in the tree.
    std::int32_t gnActNetwork = 0;
    std::int32_t gnActDevice = 0;
    bool gbDemo = false;
    bool gbTest = false;
    std::string gszHelpFile;
    bool gbQueryOnDelete = false;
    bool gbQueryOnSave = false;
    // The registry key of the OPC server's service, set by OPCServerInstalled.
    std::string gszServiceKey;
    // The project files read at opening and written since; a new project
    // starts it anew.
    CFileRecord gProjectFilesSeen;

    // The warning lists, made empty on first use.
    cWarnings& gLoadWarnings();
    cWarnings& gSaveWarnings();
    // Replace a list with a new empty one (a new project, a load, a save).
    void NewLoadWarnings();
    void NewSaveWarnings();

    // The windows the model reports to; the main window sets them at start.
    // Without them messages go nowhere and Yes/No questions answer No.
    IUserNotifier* pNotifier = nullptr;
    IGridSwitcher* pGridSwitcher = nullptr;

private:
    std::unique_ptr<cWarnings> m_LoadWarnings;
    std::unique_ptr<cWarnings> m_SaveWarnings;
};

CProgramState& Main();
// Every value back to its start value (tests).
void ResetMain();

// The notifier and the grid switcher of the program state, or ones that do
// nothing while none is set.
IUserNotifier& Notifier();
IGridSwitcher& GridSwitcher();
} // namespace editor
