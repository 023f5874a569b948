#include "editor/model/EventGuard.h"

#include "editor/model/RuntimeError.h"

#include <new>

namespace editor
{
std::string EventLabel(std::string_view szControl, std::string_view szEvent)
{
    std::string szLabel = szControl.find('.') == std::string_view::npos ? "frmOPC." : "";
    szLabel += szControl;
    szLabel += "_";
    szLabel += szEvent;
    return szLabel;
}

namespace
{
void Report(std::string_view szLabel, const CRuntimeError& error) noexcept
{
    try
    {
        ReportRuntimeError(szLabel, error);
    }
    catch (...)
    {
        // The report itself failed (no memory for the text): nothing more to
        // show, and nothing may reach the event loop.
    }
}
} // namespace

bool GuardEvent(std::string_view szLabel, const std::function<void()>& handler) noexcept
{
    if (!handler)
        return true;
    try
    {
        handler();
        return true;
    }
    catch (const CRuntimeError& error)
    {
        Report(szLabel, error);
    }
    catch (const std::bad_alloc&)
    {
        Report(szLabel, CRuntimeError(7, "Out of memory"));
    }
    catch (...)
    {
        Report(szLabel, CRuntimeError(51, "Internal error"));
    }
    return false;
}
} // namespace editor
