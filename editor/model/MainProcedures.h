#pragma once
// The editor's stateless procedures that every part of it calls.

#include "editor/model/Interfaces.h"

#include <string>
#include <string_view>

namespace editor
{
// Four parts separated by "." whose leading numbers lie in 0..255; all four 0
// only when bAllowZero (a local address meaning any interface).
bool IsValidIPAddress(std::string_view szAddress, bool bAllowZero);
// False, with the message for the user in szMessage, for a broadcast or
// multicast first part (224, 255) and for 127.0.0.1. Error 9 for a text of
// fewer than four parts: callers ask IsValidIPAddress first.
bool CheckIPAddressClass(std::string_view szAddress, std::string& szMessage);
// The address of a remote station as the tag server takes it: a dotted
// address (four numbers, each at most 255) or a host name, which the server
// resolves (letters, digits, ".", "-" and "_" only). No class check.
bool IsValidRemoteHost(std::string_view szAddress);
// The delete question (Yes/No), asked only while gbQueryOnDelete is on.
bool ConfirmDelete(std::string_view szQuestion, EDefaultAnswer eDefault = EDefaultAnswer::Yes);
// True when the OPC server's service is registered (its registry key has a
// "DisplayName"); sets gszServiceKey either way.
bool OPCServerInstalled();
} // namespace editor
