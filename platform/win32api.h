/* The Win32 file, directory, time and error functions that the file-system code is written against.
 *
 * On Windows this is <windows.h> itself. Elsewhere it declares the same subset,
 * with the names, types and values that Win32 documents, and platform/posix/
 * implements it over POSIX. Code above the platform layer includes this header
 * and nothing from the operating system.
 *
 * What the POSIX implementation does, where Windows has no direct counterpart:
 *  - A path is Windows-form. X:\a\b names /a/b for any drive letter X; \ and /
 *    both separate; X:\ is /; a path without a drive is relative to the current
 *    folder. Paths are normalised by text first: repeated separators collapse,
 *    . and .. resolve (.. at the root stays at the root). UNC paths
 *    (\\server\share) name nothing. Paths of MAX_PATH characters or more fail
 *    with ERROR_FILENAME_EXCED_RANGE.
 *  - FILE_ATTRIBUTE_READONLY is the owner's write bit being clear;
 *    FILE_ATTRIBUTE_HIDDEN is a name beginning with a dot (SetFileAttributesA
 *    changes the read-only attribute only and ignores the others). A regular
 *    file reports FILE_ATTRIBUTE_ARCHIVE, a FIFO, device or socket
 *    FILE_ATTRIBUTE_SYSTEM, a symbolic link FILE_ATTRIBUTE_REPARSE_POINT (with
 *    FILE_ATTRIBUTE_DIRECTORY when it leads to a folder).
 *  - Sharing follows Windows' rule, between processes too: an open stands when
 *    its read, write and delete access is within the share mode of every
 *    handle on the file, and their access within its share mode; a handle with
 *    none of the three takes no part. DeleteFileA, and MoveFileA(Ex) for its
 *    source, act as an open for delete access that shares everything; a
 *    deleted file leaves its name at once, while handles that shared deleting
 *    keep it open. CopyFileA reads the source sharing everything, and writes
 *    an existing target as an open for writing that shares reading and
 *    writing: a target no handle holds is replaced by a complete copy in one
 *    step, one held by handles that share writing is written in place (they
 *    keep their file, as on Windows). A move replaces an existing target only
 *    while no handle with access is on it (ERROR_SHARING_VIOLATION
 *    otherwise); with MOVEFILE_REPLACE_EXISTING a folder replaces a file, as
 *    on Windows, and the target takes the letter case the move wrote.
 *    FILE_READ_DATA and FILE_WRITE_DATA open as GENERIC_READ and
 *    GENERIC_WRITE; FILE_APPEND_DATA and FILE_EXECUTE count for sharing only.
 *  - FlushFileBuffers is fsync: it answers when the file's data and size are
 *    on stable storage. MoveFileExA with MOVEFILE_WRITE_THROUGH also syncs the
 *    folders whose entries the move changed (and, for a move done as a copy,
 *    the copy before the original goes). Those folders are opened before
 *    anything moves, so one that cannot be opened refuses the move with
 *    nothing done. A sync that fails after the rename answers FALSE with the
 *    error although the item already has its new name: the move is made, but
 *    it is not known to survive a crash. A file system that cannot sync a
 *    folder at all counts as synced.
 *  - SystemTimeToTzSpecificLocalTime accepts only a null zone (the server's own),
 *    and converts with the rules in force at the date converted.
 *  - lpOverlapped must be null; lpSecurityAttributes and hTemplateFile are
 *    ignored.
 */
#ifndef FLORRIM_PLATFORM_WIN32API_H
#define FLORRIM_PLATFORM_WIN32API_H

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

/* Beneath the confinement root (FlorrimConfigurePlatform) these
 * stand in for the Win32 functions of the same names; without it they are
 * those functions. Each opens what the path names and acts only when the
 * final path of that handle (every link and junction resolved, compared
 * without the \\?\ prefix and ignoring case) lies under the root's;
 * otherwise the answer is ERROR_ACCESS_DENIED. Entries are deleted, renamed,
 * listed, looked at and given attributes through those handles (a link as a
 * link); a new folder or file is made by the final path of its checked
 * folder and checked again, and one that came out elsewhere is deleted
 * through its handle. The root is not the module's to remove or rename
 * (compared by its long full path and by its file identity), and only it and
 * the folders above it on the way from the drive may be looked at outside.
 * platform/win32/ implements them. */
#ifdef __cplusplus
extern "C" {
#endif
BOOL WINAPI FlorrimRemoveDirectoryA(LPCSTR lpPathName);
BOOL WINAPI FlorrimDeleteFileA(LPCSTR lpFileName);
BOOL WINAPI FlorrimMoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL WINAPI FlorrimMoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
HANDLE WINAPI FlorrimCreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                 LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                 DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
HANDLE WINAPI FlorrimFindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FlorrimFindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FlorrimFindClose(HANDLE hFindFile);
DWORD WINAPI FlorrimGetFileAttributesA(LPCSTR lpFileName);
BOOL WINAPI FlorrimSetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
BOOL WINAPI FlorrimCreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL WINAPI FlorrimCopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
BOOL WINAPI FlorrimGetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                                     LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);
#ifdef __cplusplus
}
#endif
#ifndef FLORRIM_WIN32_REAL_FUNCTIONS
#define RemoveDirectoryA FlorrimRemoveDirectoryA
#define DeleteFileA FlorrimDeleteFileA
#define MoveFileA FlorrimMoveFileA
#define MoveFileExA FlorrimMoveFileExA
#define CreateFileA FlorrimCreateFileA
#define FindFirstFileA FlorrimFindFirstFileA
#define FindNextFileA FlorrimFindNextFileA
#define FindClose FlorrimFindClose
#define GetFileAttributesA FlorrimGetFileAttributesA
#define SetFileAttributesA FlorrimSetFileAttributesA
#define CreateDirectoryA FlorrimCreateDirectoryA
#define CopyFileA FlorrimCopyFileA
#define GetDiskFreeSpaceA FlorrimGetDiskFreeSpaceA
#endif

#else /* not Windows */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI

/* DWORD and LONG are 32 bits wide, as on Windows, also where long is not. */
#if defined(__SIZEOF_LONG__) && __SIZEOF_LONG__ == 4
typedef unsigned long DWORD;
typedef long LONG;
#else
typedef unsigned int DWORD;
typedef int LONG;
#endif
typedef int BOOL;
typedef unsigned short WORD;
typedef unsigned char BYTE;
typedef char CHAR;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef DWORD *LPDWORD;
typedef LONG *PLONG;
typedef void *HANDLE;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

/* Asynchronous I/O is not offered. WriteFile takes an OVERLAPPED only in the
 * form that writes at the end of the file (Offset and OffsetHigh both
 * 0xFFFFFFFF, as Win32 documents it): the bytes go where the file ends when
 * they are written, also when another machine has just made it longer (on a
 * network or FUSE file system they are written through a descriptor opened
 * for appending, which the server places at its end). Any other offset is
 * refused with ERROR_INVALID_PARAMETER, and ReadFile takes none. The members
 * are Win32's, without the union that lets a pointer stand for the offset. */
typedef struct _OVERLAPPED {
    unsigned long Internal; /* pointer-sized, as ULONG_PTR */
    unsigned long InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

/* Only the server's own zone (a null pointer) is offered. */
typedef struct _TIME_ZONE_INFORMATION TIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

/* 100-nanosecond intervals since 1 January 1601, UTC. */
typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; /* 0 is Sunday */
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

#define MAX_PATH 260

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0; /* the reparse tag when FILE_ATTRIBUTE_REPARSE_POINT is set */
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14]; /* always empty: no short names are made */
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

#define TRUE 1
#define FALSE 0

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400

#define IO_REPARSE_TAG_SYMLINK 0xA000000CUL

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define GENERIC_EXECUTE 0x20000000UL
#define GENERIC_ALL 0x10000000UL
#define MAXIMUM_ALLOWED 0x02000000UL
#define DELETE 0x00010000UL
#define FILE_READ_DATA 0x00000001
#define FILE_WRITE_DATA 0x00000002
#define FILE_APPEND_DATA 0x00000004
#define FILE_EXECUTE 0x00000020

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

#define NO_ERROR 0L
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_WRITE_FAULT 29L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_DISK_FULL 39L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_BAD_NETPATH 53L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_CALL_NOT_IMPLEMENTED 120L
#define ERROR_INVALID_NAME 123L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_DIRECTORY 267L
#define ERROR_NOACCESS 998L
#define ERROR_IO_DEVICE 1117L
#define ERROR_TOO_MANY_LINKS 1142L
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#define ERROR_INVALID_USER_BUFFER 1784L
#define ERROR_CANT_RESOLVE_FILENAME 1921L

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes);
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);
BOOL WINAPI GetDiskFreeSpaceA(LPCSTR lpRootPathName, LPDWORD lpSectorsPerCluster, LPDWORD lpBytesPerSector,
                              LPDWORD lpNumberOfFreeClusters, LPDWORD lpTotalNumberOfClusters);
BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);
BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName);
BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags);
BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
BOOL WINAPI CloseHandle(HANDLE hObject);
BOOL WINAPI FlushFileBuffers(HANDLE hFile);
DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped);
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped);
BOOL WINAPI FileTimeToSystemTime(const FILETIME *lpFileTime, LPSYSTEMTIME lpSystemTime);
BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION *lpTimeZoneInformation,
                                            const SYSTEMTIME *lpUniversalTime, LPSYSTEMTIME lpLocalTime);
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);

/* Ending a file where its position is, waiting, the clock, and the path an open
 * handle names: what appends that are undone on failure, bounded waits for a
 * shared file and writes through links need. In the POSIX layer,
 * GetFinalPathNameByHandleA answers the \\?\C:\... form (whatever the drive
 * the file was opened by) and takes VOLUME_NAME_DOS (0) only. */
#define VOLUME_NAME_DOS 0x0
#define FILE_NAME_NORMALIZED 0x0
BOOL WINAPI SetEndOfFile(HANDLE hFile);
void WINAPI Sleep(DWORD dwMilliseconds);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
/* Milliseconds since some moment in the past, never going back (CLOCK_MONOTONIC). */
unsigned long long WINAPI GetTickCount64(void);
DWORD WINAPI GetFinalPathNameByHandleA(HANDLE hFile, LPSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags);

#ifdef __cplusplus
}
#endif

#endif /* not Windows */

/* Ours, not Win32's: deletes the folder at lpPathName with everything in it.
 * Entries are removed as they are found, without walking a path again once it
 * was looked at (on POSIX each entry is reached through its folder's open
 * descriptor). A link is removed as a link, never what it leads to; a link to
 * a folder given as lpPathName is removed itself, a link to anything else
 * fails with ERROR_DIRECTORY. A read-only or open file is left and the answer
 * is FALSE; so is it when a subfolder could not be removed (the rest of that
 * folder is then left too). Entries that vanish meanwhile are passed over. */
#ifdef __cplusplus
extern "C" {
#endif
BOOL WINAPI FlorrimDeleteTreeA(LPCSTR lpPathName);

/* Ours too: a file made with no name in the folder lpFolderName (on Linux,
 * O_TMPFILE), open for writing only and shared with nobody, and the name it
 * is given once it is whole. Until then nothing in the folder shows it, so a
 * writer that dies leaves nothing behind. FlorrimCreateUnnamedFileA answers
 * INVALID_HANDLE_VALUE with ERROR_NOT_SUPPORTED where the system or the file
 * system cannot make such files (always on Windows); the caller then makes a
 * named one. FlorrimNameUnnamedFileA links the file under lpNewFileName,
 * which must be free (ERROR_ALREADY_EXISTS otherwise); the handle stays open
 * and is closed as any other. Both are confined as every path is. */
HANDLE WINAPI FlorrimCreateUnnamedFileA(LPCSTR lpFolderName);
BOOL WINAPI FlorrimNameUnnamedFileA(HANDLE hFile, LPCSTR lpNewFileName);

/* Ours, for debugging: one line naming the last system call that failed on
 * the calling thread, its errno and the path it was given, as
 * `openat "page.txt": No such file or directory (errno 2)`, written into
 * lpBuffer (nSize bytes, always terminated, cut short when it does not fit).
 * Answers the length written without the terminator; 0 when no call has
 * failed on this thread, and always on Windows, where the Win32 functions are
 * the system's own and GetLastError already says what failed. Leaves the last
 * error as it was. */
DWORD WINAPI FlorrimDescribeLastFailedCallA(LPSTR lpBuffer, DWORD nSize);
/* Ours, for debugging: forgets the calling thread's last failed call, so that
 * what FlorrimDescribeLastFailedCallA answers next is a failure of the work
 * done since. Does nothing on Windows. Leaves the last error as it was. */
void WINAPI FlorrimForgetLastFailedCall(void);
#ifdef __cplusplus
}
#endif

/* Ours, not Win32's: FindFirstFileA for a listing that needs only each entry's
 * name and kind; FindNextFileA and FindClose go on with it. Every entry found,
 * the order and the errors are FindFirstFileA's, and so are these attributes:
 * FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_REPARSE_POINT (with
 * FILE_ATTRIBUTE_DIRECTORY when the link leads to a folder), FILE_ATTRIBUTE_ARCHIVE,
 * FILE_ATTRIBUTE_SYSTEM and FILE_ATTRIBUTE_HIDDEN. The others, the size and the
 * times may be left 0: on POSIX the kind comes from the folder read itself,
 * and only links and entries of unknown kind are looked up. On Windows it is
 * FindFirstFileA. */
#if defined(_WIN32)
static inline HANDLE FlorrimFindFirstNamesA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    return FindFirstFileA(lpFileName, lpFindFileData);
}
#else
#ifdef __cplusplus
extern "C" {
#endif
HANDLE WINAPI FlorrimFindFirstNamesA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
#ifdef __cplusplus
}
#endif
#endif

#endif /* FLORRIM_PLATFORM_WIN32API_H */
