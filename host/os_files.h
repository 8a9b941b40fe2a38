// The operating-system half of the host's file work: paths, real paths, atomic replacement, defaults.
// host/posix/ or host/win32/ implements it.
#ifndef FLORRIM_HOST_OS_FILES_H
#define FLORRIM_HOST_OS_FILES_H

#include <cstdint>
#include <optional>
#include <string>

namespace florrim::host::os {

// The separator of native paths ('/' or '\'), and whether the file system
// compares names ignoring letter case.
char PathSeparator();
bool CaseInsensitivePaths();

// Whether a native path is absolute ("/x"; "C:\x" or "\\server\share").
bool IsAbsolutePath(const std::string &nativePath);

// The current folder as a native absolute path.
std::string CurrentFolder();

// What is at a path, without following a link at its last piece.
enum class EntryKind { Missing, Link, Folder, Other };
EntryKind InspectEntry(const std::string &nativePath);

// The name of the folder's entry whose name differs from `name` only in the
// letter case of A-Z (of several, the first in byte order), as the module's
// POSIX layer finds a name that is missing as written; nullopt when there is
// none or the folder cannot be read. On Windows, whose file system finds
// names in any letter case itself, always nullopt.
std::optional<std::string> NameInOtherCase(const std::string &nativeFolder, const std::string &name);

// A whole regular file, or its first bytes. The file is opened without
// blocking and its type checked on the open handle before anything is read,
// so that a FIFO, a device or a socket named in its place is refused at once
// instead of hanging the host or feeding it endless bytes.
struct FileContents {
    enum class Status { Ok, Missing, Folder, NotRegular, Unreadable };
    Status status = Status::Unreadable;
    std::string bytes; // the first min(size, maxBytes) bytes
    uint64_t size = 0; // the file's whole size
    std::string why;   // for NotRegular and Unreadable: what it is, or the system's words
};
FileContents ReadRegularFile(const std::string &nativePath, uint64_t maxBytes);
// count bytes at offset of a file (fewer at its end); false when it cannot be read.
bool ReadFileRange(const std::string &nativePath, uint64_t offset, size_t count, std::string &into);

// What tells one state of a file from another without reading it: the
// file's identity (a save that replaces it makes a new one), its size and its
// modification time to the finest the system keeps. exists is false for a
// missing file; two stamps of an unchanged file compare equal.
struct FileStamp {
    bool exists = false;
    uint64_t device = 0, file = 0, size = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const FileStamp &other) const {
        return exists == other.exists && device == other.device && file == other.file && size == other.size &&
               modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};
// nullopt when the path cannot be looked at for another reason than that it is missing.
std::optional<FileStamp> StampOf(const std::string &nativePath);

// A file-size limit makes a write fail with an error instead of ending the
// process, so the tag that wrote reports it (POSIX: SIGXFSZ is ignored).
void ReportFileSizeLimitAsError();

// The path with every link resolved, for an entry that exists (a link is
// followed to its end); nullopt when it does not exist or a link leads nowhere.
std::optional<std::string> RealPath(const std::string &nativePath);

// The path as the module's file functions take it: Windows form, drive letter
// first ("C:\x\y"). On POSIX, where the module maps any drive letter to the
// root, "C:" and the path with '\' separators.
std::string ModulePath(const std::string &nativePath);

// Moves from onto to in one step, replacing an existing file.
bool RenameOver(const std::string &from, const std::string &to, std::string *error);

// Makes a folder and every missing folder above it.
bool MakeFolders(const std::string &nativePath, std::string *error);

// The folder holding the running program.
std::string ExecutableFolder();

// The file name of the module library beside the program.
std::string ModuleFileName();

// Where preferences live when no --state is given.
std::string DefaultStateFolder();

// A number that differs between processes, for temporary file names.
unsigned long ProcessNumber();

// Standard output and error carry bytes unchanged (no line-ending translation).
void UseBinaryStandardStreams();

} // namespace florrim::host::os

#endif // FLORRIM_HOST_OS_FILES_H
