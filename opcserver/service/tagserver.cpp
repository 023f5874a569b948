/*
 * Runs the tag server's entry with a systemd service control; its answer is the exit code.
 */
#include "opcserver/service/TagServerShell.h"

#include "platform/ServiceControl.h"

int main(int argc, char** argv)
{
    const auto control = platform::CreateSystemdServiceControl();
    return tagserver::TagServerEntry(argc, argv, *control);
}
