// tovcomsrv: the communication server (service TovcomHost).

#include "comserver/service/TovService.h"

int main(int argc, char** argv)
{
    const auto control = platform::CreateSystemdServiceControl();
    return TovcomSrvEntry(argc, argv, *control);
}
