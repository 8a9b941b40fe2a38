// The host's file work on POSIX systems.
#include "host/os_files.h"

#include "foundation/ascii.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace florrim::host::os {

char PathSeparator() { return '/'; }
bool CaseInsensitivePaths() { return false; }

bool IsAbsolutePath(const std::string &nativePath) { return !nativePath.empty() && nativePath[0] == '/'; }

std::string CurrentFolder() {
    std::string buffer(PATH_MAX, '\0');
    if (getcwd(&buffer[0], buffer.size()) == nullptr) return "/";
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

EntryKind InspectEntry(const std::string &nativePath) {
    struct stat status;
    if (lstat(nativePath.c_str(), &status) != 0) return EntryKind::Missing;
    if (S_ISLNK(status.st_mode)) return EntryKind::Link;
    if (S_ISDIR(status.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

std::optional<std::string> NameInOtherCase(const std::string &nativeFolder, const std::string &name) {
    DIR *folder = opendir(nativeFolder.c_str());
    if (folder == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (const struct dirent *entry = readdir(folder)) {
        const char *found = entry->d_name;
        if (std::strcmp(found, ".") == 0 || std::strcmp(found, "..") == 0) continue;
        if (std::strlen(found) != name.size()) continue;
        bool same = true;
        for (size_t i = 0; same && i < name.size(); ++i)
            same = AsciiLower(found[i]) == AsciiLower(name[i]);
        if (same && (!best || std::strcmp(found, best->c_str()) < 0)) best = std::string(found);
    }
    closedir(folder);
    return best;
}

namespace {

const char *KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

} // namespace

FileContents ReadRegularFile(const std::string &nativePath, uint64_t maxBytes) {
    FileContents contents;
    // Opening some devices acts on them (a tape rewinds); what is plainly no
    // regular file is refused before it is opened, and the open file is
    // checked again below, since the path may change in between.
    struct stat before;
    if (stat(nativePath.c_str(), &before) == 0 && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode)) {
        contents.status = FileContents::Status::NotRegular;
        contents.why = KindOf(before.st_mode);
        return contents;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int file = open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        const int error = errno;
        contents.status = error == ENOENT || error == ENOTDIR ? FileContents::Status::Missing
                          : error == EISDIR                   ? FileContents::Status::Folder
                                                              : FileContents::Status::Unreadable;
        contents.why = std::strerror(error);
        return contents;
    }
    struct stat status;
    if (fstat(file, &status) != 0) {
        contents.why = std::strerror(errno);
        close(file);
        return contents;
    }
    if (S_ISDIR(status.st_mode)) {
        contents.status = FileContents::Status::Folder;
        close(file);
        return contents;
    }
    if (!S_ISREG(status.st_mode)) {
        contents.status = FileContents::Status::NotRegular;
        contents.why = KindOf(status.st_mode);
        close(file);
        return contents;
    }
    contents.size = static_cast<uint64_t>(status.st_size);
    const uint64_t wanted = contents.size < maxBytes ? contents.size : maxBytes;
    if (wanted > contents.bytes.max_size()) {
        contents.why = "it is larger than this host can hold in memory";
        close(file);
        return contents;
    }
    contents.bytes.reserve(static_cast<size_t>(wanted));
    // Read past the size the file had when opened (it may grow), but never past maxBytes.
    char buffer[65536];
    while (contents.bytes.size() < maxBytes) {
        const uint64_t room = maxBytes - contents.bytes.size();
        const size_t chunk = room < sizeof buffer ? static_cast<size_t>(room) : sizeof buffer;
        ssize_t got = read(file, buffer, chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            contents.why = std::strerror(errno);
            contents.bytes.clear();
            close(file);
            return contents;
        }
        if (got == 0) break;
        contents.bytes.append(buffer, static_cast<size_t>(got));
    }
    if (contents.bytes.size() > contents.size) contents.size = contents.bytes.size();
    close(file);
    contents.status = FileContents::Status::Ok;
    return contents;
}

void ReportFileSizeLimitAsError() { std::signal(SIGXFSZ, SIG_IGN); }

std::optional<std::string> RealPath(const std::string &nativePath) {
    char *resolved = realpath(nativePath.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string path = resolved;
    std::free(resolved);
    return path;
}

std::string ModulePath(const std::string &nativePath) {
    std::string path = "C:" + nativePath;
    for (char &c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

bool RenameOver(const std::string &from, const std::string &to, std::string *error) {
    // The new contents reach the disk before the name points at them, and the
    // rename itself is made durable through the folder.
    int file = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        fsync(file);
        close(file);
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        if (error != nullptr) *error = to + ": " + std::strerror(errno);
        return false;
    }
    size_t slash = to.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

bool MakeFolders(const std::string &nativePath, std::string *error) {
    std::string partial;
    size_t at = 0;
    while (at <= nativePath.size()) {
        size_t next = nativePath.find('/', at);
        if (next == std::string::npos) next = nativePath.size();
        partial = nativePath.substr(0, next);
        if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            if (error != nullptr) *error = partial + ": " + std::strerror(errno);
            return false;
        }
        at = next + 1;
    }
    struct stat status;
    if (stat(nativePath.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        if (error != nullptr) *error = nativePath + ": not a folder";
        return false;
    }
    return true;
}

std::string ExecutableFolder() {
    std::string buffer(PATH_MAX, '\0');
    ssize_t length = readlink("/proc/self/exe", &buffer[0], buffer.size() - 1);
    if (length <= 0) return CurrentFolder();
    buffer.resize(static_cast<size_t>(length));
    size_t slash = buffer.rfind('/');
    return slash == 0 ? "/" : buffer.substr(0, slash);
}

std::string ModuleFileName() { return "libflorrim.so"; }

std::string DefaultStateFolder() {
    if (const char *state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        return std::string(state) + "/florrim";
    }
    if (const char *home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/state/florrim";
    }
    return CurrentFolder() + "/.florrim-state";
}

unsigned long ProcessNumber() { return static_cast<unsigned long>(getpid()); }

void UseBinaryStandardStreams() {}

} // namespace florrim::host::os

namespace florrim::host::os {

std::optional<FileStamp> StampOf(const std::string &nativePath) {
    FileStamp stamp;
    struct stat status;
    if (stat(nativePath.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return stamp;
        return std::nullopt;
    }
    stamp.exists = true;
    stamp.device = static_cast<uint64_t>(status.st_dev);
    stamp.file = static_cast<uint64_t>(status.st_ino);
    stamp.size = static_cast<uint64_t>(status.st_size);
    stamp.modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
    return stamp;
}

} // namespace florrim::host::os

namespace florrim::host::os {

bool ReadFileRange(const std::string &nativePath, uint64_t offset, size_t count, std::string &into) {
    const int fd = open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    into.assign(count, '\0');
    size_t have = 0;
    while (have < count) {
        const ssize_t got = pread(fd, &into[have], count - have, static_cast<off_t>(offset + have));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    close(fd);
    into.resize(have);
    return true;
}

} // namespace florrim::host::os
