#pragma once
// Test support: a small ext2 file system in an image file of the test's,
// on a loop device: a file system without reservations (fallocate answers
// EOPNOTSUPP) and with holes, as older disks and many network file systems
// are. The loop device clears itself once unmounted (or, should the mount
// fail, at once); elsewhere (no loop device, no mkfs.ext2) Mounted() is
// false and Reason() says why.

#include "platform/tests/ReplacementFeatures.h"
#include "platform/tests/SmallTmpfs.h"
#include "platform/tests/TestMount.h"

#include <cstdlib>
#include <functional>
#include <memory>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <utility>

namespace platform::test
{
class CExt2Image : public CTestMount
{
public:
    explicit CExt2Image(const std::filesystem::path& folder, std::size_t kilobytes = 1024)
        : CTestMount(folder / "mount")
    {
        const std::filesystem::path image = folder / "ext2.img";
        const std::string command = "mkfs.ext2 -q -F -b 1024 -m 0 '" + image.string() + "' " +
                                    std::to_string(kilobytes) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
        {
            Refuse("mkfs.ext2 cannot make an image here");
            return;
        }
        const int fdImage = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        // Another program may take the free device first: the next one is tried.
        std::string device;
        int fdLoop = -1;
        for (int nTry = 0; nTry < 8 && fdLoop < 0 && fdImage >= 0; ++nTry)
        {
            const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
            const int number = control < 0 ? -1 : ::ioctl(control, LOOP_CTL_GET_FREE);
            if (control >= 0)
                ::close(control);
            if (number < 0)
                break;
            device = "/dev/loop" + std::to_string(number);
            fdLoop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
            loop_config config{};
            config.fd = static_cast<__u32>(fdImage);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (fdLoop >= 0 && ::ioctl(fdLoop, LOOP_CONFIGURE, &config) != 0)
            {
                const int error = errno;
                ::close(std::exchange(fdLoop, -1));
                errno = error;
                if (error != EBUSY)
                    break;
            }
        }
        if (fdLoop < 0)
            Refuse(std::string("no loop device can take the image here: ") + std::strerror(errno));
        else
            Mount(device.c_str(), "ext2", "", MS_NOSUID | MS_NODEV);
        // The mount holds the device from here on; closed, it clears itself unmounted.
        if (fdLoop >= 0)
            ::close(fdLoop);
        if (fdImage >= 0)
            ::close(fdImage);
    }
};

// Runs body on each disk where a write in place gets no reservation: a small
// tmpfs told to reserve none, then an ext2 image, each in a folder of its own
// below root and with the replacement's features set for it. Returns the
// reasons of the disks that could not be mounted, for the test's skip (empty
// when the body ran on both).
inline std::string ForEachDiskWithoutReservations(
    const std::filesystem::path& root,
    const std::function<void(const CTestMount& disk, bool bExt2)>& body)
{
    std::string skipped;
    for (const bool bExt2 : {false, true})
    {
        const std::filesystem::path folder = root / (bExt2 ? "ext2" : "tmpfs");
        std::unique_ptr<CTestMount> disk;
        if (bExt2)
            disk = std::make_unique<CExt2Image>(folder);
        else
            disk = std::make_unique<CSmallTmpfs>(folder, 256 * 1024);
        if (!disk->Mounted())
        {
            skipped += disk->Reason() + "; ";
            continue;
        }
        const CReplacementFeaturesScope features(
            {.bReserve = bExt2, .bUnnamedFile = true, .randomPart = {}});
        body(*disk, bExt2);
    }
    return skipped;
}
} // namespace platform::test
