// Telling network, cluster and FUSE file systems from local ones by the kind statfs reports.
#include "platform/posix/shared_file_system.h"

#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

// The f_type values of the kernel's magic.h; a FUSE mount may be served by
// any program, local or remote, so every one counts as shared.
constexpr unsigned long kSharedKinds[] = {
    0x65735546UL, // FUSE
    0x6969UL,     // NFS
    0x517BUL,     // SMB
    0xFF534D42UL, // CIFS
    0xFE534D42UL, // SMB2
    0x00C36400UL, // Ceph
    0x01021997UL, // 9P
    0x5346414FUL, // AFS
    0x6B414653UL, // kAFS
    0x73757245UL, // Coda
    0x0BD00BD0UL, // Lustre
    0x20030528UL, // OrangeFS
};

} // namespace

bool OnSharedFileSystem(int fd, dev_t device) {
    if (major(device) != 0) return false;
    struct statfs status;
    if (SystemCalls().fstatfs(fd, &status) != 0) return false;
    // f_type is signed on some targets: compare its low 32 bits.
    const unsigned long kind = static_cast<unsigned long>(status.f_type) & 0xFFFFFFFFUL;
    for (unsigned long each : kSharedKinds) {
        if (kind == each) return true;
    }
    return false;
}

} // namespace florrim::posix
