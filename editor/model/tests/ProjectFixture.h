#pragma once
// A project folder of the test's own with fake windows and English texts.

#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "editor/model/tests/FakeWindows.h"
#include "platform/tests/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace editor::test
{
class CProjectFixture : public ::testing::Test
{
protected:
    CProjectFixture() { Main().gszProjectPath = m_Folder.Path().string() + "/"; }

    // A new project as the main window makes it, held in gOPC.
    cOPC& NewProject(const std::string& szFileName = "Tagserver.ini")
    {
        Main().gOPC = std::make_shared<cOPC>();
        Main().gOPC->szFileName(szFileName);
        return *Main().gOPC;
    }
    // A network of the type (0 MPI ... 4 KVZ) with its file named after it.
    static std::shared_ptr<cNetwork> AddNetwork(const std::string& szName, std::int32_t nType)
    {
        auto pNetwork = std::make_shared<cNetwork>();
        pNetwork->szNetworkName(szName);
        pNetwork->szFileName(szName + ".ini");
        pNetwork->nNetworkType(nType);
        Main().gOPC->Networks().AddItem(pNetwork);
        return pNetwork;
    }
    // One MPI network "Net1" with one station of these tag lines, both current.
    cDevice& Station(const std::string& szDevice, const std::string& szTagLines)
    {
        auto pNetwork = std::make_shared<cNetwork>();
        pNetwork->szNetworkName("Net1");
        Main().gOPC->Networks().AddItem(pNetwork);
        auto pDevice = std::make_shared<cDevice>();
        pDevice->szDeviceName(szDevice);
        pNetwork->Devices().AddItem(pDevice);
        pDevice->Tags().szFileName(szDevice + ".csv");
        pDevice->Tags().ReadText(szTagLines, 0, 1);
        Main().gnActNetwork = 1;
        Main().gnActDevice = 1;
        return *pDevice;
    }
    // The project files of an example (its notes left out) copied into the folder.
    void CopyExample(const std::filesystem::path& from) const
    {
        for (const auto& entry : std::filesystem::directory_iterator(from))
            if (entry.path().extension() != ".md")
                std::filesystem::copy_file(entry.path(), m_Folder.Path() / entry.path().filename());
    }
    void WriteFile(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_Folder.Path() / name, std::ios::binary) << text;
    }
    std::string ReadFile(const std::string& name) const
    {
        return platform::test::ReadFile(m_Folder.Path() / name);
    }
    // The names in the project folder.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_Folder.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // "type|file|text" per warning.
    static std::vector<std::string> Lines(const cWarnings& warnings)
    {
        std::vector<std::string> lines;
        for (const auto& pWarning : warnings)
            lines.push_back(std::to_string(pWarning->nType()) + "|" + pWarning->szFileName() + "|" +
                            pWarning->szText());
        return lines;
    }
    std::string Folder() const { return Main().gszProjectPath; }

    CFakeWindows m_Windows;
    platform::test::CTestFolder m_Folder{"editor-project"};
};
} // namespace editor::test
