/*
 * Runs the command-line client on the arguments after the program name; SIGINT or SIGTERM sets the
 * stop flag it is given.
 */
#include "opcda/client/OpcClientTool.h"

#include <csignal>
#include <iostream>

namespace
{
std::atomic<bool> g_Stop{false};

void OnSignal(int)
{
    g_Stop = true;
}
} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    return opcda::client::RunOpcClient(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                       std::cerr, g_Stop);
}
