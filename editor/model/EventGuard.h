#pragma once
// The one guard around every handler of a window event. Whatever escapes a
// handler is reported by the error convention under the handler's name and
// goes no further: the window and the event loop go on.

#include <functional>
#include <string>
#include <string_view>

namespace editor
{
// "frmOPC.<control>_<event>", the name a handler's errors are reported under;
// a control of another form is named with it ("frmFileInfo.vsgFileInfo").
std::string EventLabel(std::string_view szControl, std::string_view szEvent);

// Runs the handler; a run-time error is reported as by RunGuarded, any other
// exception as error 51 "Internal error" (7 "Out of memory" for bad_alloc).
// True when the handler ended normally.
bool GuardEvent(std::string_view szLabel, const std::function<void()>& handler) noexcept;
} // namespace editor
