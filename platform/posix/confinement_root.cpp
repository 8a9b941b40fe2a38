// The confinement root in force: opened once when it is set, and replaced only as a whole.
#include <fcntl.h>
#include <string.h>

#include "platform/posix/beneath.h"
#include "platform/posix/letter_case.h"
#include "platform/posix/syscalls.h"

namespace florrim::posix {
namespace {

// The root in force. A static object, not a heap one, so that unloading the
// module leaves nothing behind.
struct RootSlot {
    ConfinementRoot root;
    bool present = false;

    RootSlot(const char *path, bool exactCase) { Open(path, exactCase); }
    ~RootSlot() { Close(); }

    void Open(const char *path, bool exactCase) {
        root.fd = -1;
        root.length = 0;
        root.text[0] = '\0';
        root.exactCase = exactCase;
        present = path != nullptr && path[0] != '\0';
        if (!present) return;
        ResolvedPath resolved;
        if (!ResolvePath(path, &resolved)) return;
        memcpy(root.text, resolved.text, resolved.length + 1);
        root.length = resolved.length;
        root.fd = SystemCalls().openat(AT_FDCWD, root.text, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    }

    void Close() {
        if (present && root.fd >= 0) SystemCalls().close(root.fd);
        present = false;
    }
};

RootSlot &Slot() {
    // No root until one is set (FlorrimConfigurePlatform, platform/configuration.h).
    static RootSlot slot(nullptr, false);
    return slot;
}

} // namespace

const ConfinementRoot *CurrentConfinementRoot() {
    RootSlot &slot = Slot();
    return slot.present ? &slot.root : nullptr;
}

bool SetConfinementRoot(const char *path, bool exactCase) {
    ForgetKeptFolder();
    ForgetFolders();
    RootSlot &slot = Slot();
    slot.Close();
    slot.Open(path, exactCase);
    return !slot.present || slot.root.fd >= 0;
}

} // namespace florrim::posix
