/*
 * Reports the parser library usable only when it loads from the folder and a probe call to it
 * raises no CRuntimeError.
 */
#include "editor/mainwindow/LibraryBinding.h"

#include "editor/model/RuntimeError.h"

namespace editor
{
bool CLibraryBinding::CallParser()
{
    if (!m_Parser.Load(m_Folder))
        return false;
    try
    {
        m_Parser.IsValidSource("MB10", 0, 1);
        return true;
    }
    catch (const CRuntimeError&)
    {
        return false;
    }
}
} // namespace editor
