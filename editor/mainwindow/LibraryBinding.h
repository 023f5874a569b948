#pragma once
// The start-up's binding of the text and parser libraries from one folder.

#include "editor/mainwindow/MainForm.h"
#include "editor/model/Parser.h"
#include "editor/model/Texts.h"

namespace editor
{
class CLibraryBinding final : public IEditorLibraries
{
public:
    explicit CLibraryBinding(std::filesystem::path folder) : m_Folder(std::move(folder)) {}

    std::filesystem::path Folder() const override { return m_Folder; }
    bool BindTexts() override { return m_Texts.Load(m_Folder); }
    bool CallParser() override;

private:
    std::filesystem::path m_Folder;
    CTextLibrary m_Texts;
    CParserLibrary m_Parser;
};
} // namespace editor
