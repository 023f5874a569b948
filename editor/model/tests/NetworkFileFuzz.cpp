// Network files as the editor reads them: the General section of any network
// type and every device section with its tag file, then written back. The
// first byte chooses the type.

#include "editor/model/ProgramState.h"
#include "editor/model/Project.h"
#include "platform/tests/FuzzFolder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    if (size == 0)
        return 0;
    static const platform::test::CFuzzFolder fuzzFolder("editor-network-fuzz");
    const fs::path& folder = fuzzFolder.Path();
    editor::ResetMain();
    editor::Main().gszProjectPath = folder.string() + "/";
    std::ofstream(folder / "Net.ini", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

    editor::Main().gOPC = std::make_shared<editor::cOPC>();
    auto pNetwork = std::make_shared<editor::cNetwork>();
    pNetwork->szNetworkName("Net");
    pNetwork->szFileName("Net.ini");
    pNetwork->nNetworkType(data[0] % 5);
    editor::Main().gOPC->Networks().AddItem(pNetwork);
    pNetwork->Refresh();
    editor::Main().gOPC->UpdateAll(false);
    return 0;
}
