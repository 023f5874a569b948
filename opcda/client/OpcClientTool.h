#pragma once
// The command-line client opcclient: browse, read, write and watch items of
// an OPC server, for people and scripts.
//
//   opcclient [--server PROGID] browse [ITEMID]
//   opcclient [--server PROGID] [--wait MS] read ITEMID...
//   opcclient [--server PROGID] [--wait MS] write ITEMID VALUE
//   opcclient [--server PROGID] [--rate MS] [--count N] watch ITEMID...
//   opcclient --help   (the usage, with the notation of a VALUE)
//
// Exit codes: 0 success (read: every item good), 1 an item not good or a
// write refused, 2 an error (usage, server not found, unknown item).

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

namespace opcda::client
{
constexpr const char* kDefaultServer = "RUVI.OPCServer.1";

// args without the program name; watch ends when stop becomes true.
int RunOpcClient(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const std::atomic<bool>& stop);
} // namespace opcda::client
