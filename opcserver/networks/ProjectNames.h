#pragma once
// The names of networks and stations that a project may give. A station's
// name becomes part of file names (its connection logs in the log folder)
// and of every item ID the OPC clients see, so a name that the editor's
// character rule refuses (platform/NameRule.h) or that does not fit the OPC
// protocol's texts is refused when the project is read.

#include "opcserver/datapoints/Variable.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tagserver
{
// The OPC protocol's texts hold 4096 bytes of UTF-8; an item ID adds the
// separator and a tag name of up to VariableNameLength characters.
inline constexpr std::size_t MaxProjectNameBytes = 4096 - 1 - 3 * VariableNameLength;

// Null for an acceptable name (in the project's Windows-1252); else why it is refused.
const char* RefusedNameReason(std::string_view strName);
// The name for a log line: cut after 64 characters, control characters escaped.
std::string PrintableName(std::string_view strName);
} // namespace tagserver
