// QUIBOpenFile: an open file read and written at 64-bit byte positions, and OpenFile which makes one.
//
// What a caller needs to know:
//  - OpenFile answers a new object owned by the caller, or null when the file
//    cannot be opened (missing, a folder, held by someone in a way the mode's
//    sharing forbids, access denied). A file held by another handle is waited
//    for, up to two seconds, before the answer is null. Nothing is ever
//    created. Destroying the object closes the file.
//  - Sharing: while a file is open with ReadShared others may read it but nobody
//    may write it; while it is open with WriteExclusive, ReadWriteExclusive or
//    AllAccessExclusive nobody else may open it.
//  - Reads and writes go straight to the platform, unbuffered. Nothing throws
//    except MemoryAllocationFailure while building a line's text; failures are
//    answers: 0 bytes, or false.
//  - Short writes are visible: WriteAt and Write answer the number of bytes
//    written, and the four text operations answer true only when every byte of
//    their text was written. A caller must treat false as a failed write.
//  - Sizes and positions are 64-bit throughout, so an append to a file beyond
//    4 GiB lands at its real end.
#ifndef FLORRIM_FILESYSTEM_OPEN_FILE_H
#define FLORRIM_FILESYSTEM_OPEN_FILE_H

#include <cstdint>
#include <memory>

#include <florrim/abi.h>

#include "filesystem/file_specification.h"
#include "foundation/object.h"
#include "foundation/string.h"

class QUIBOpenFile;

namespace florrim::filesystem {

// How a file is opened: the access asked for and what others may do meanwhile.
// Any other value opens with no access rights and no sharing.
enum class OpenMode : uint32_t {
    ReadShared = QUIB_FOURCC('R', 'd', 'O', 'n'),         // read; others may read
    WriteExclusive = QUIB_FOURCC('W', 'r', 'O', 'n'),     // write; no sharing
    ReadWriteExclusive = QUIB_FOURCC('X', 'R', '/', 'W'), // read and write; no sharing
    AllAccessExclusive = QUIB_FOURCC('-', '-', '-', '-'), // the most access allowed; no sharing
};

// Opens an existing file (its ContainerPath()) in the given mode; null when it cannot be opened.
std::unique_ptr<QUIBOpenFile> OpenFile(const QUIBFileSpecification &file, OpenMode mode);

} // namespace florrim::filesystem

class QUIBOpenFile : public QUIBObject {
public:
    QUIBOpenFile(const QUIBOpenFile &) = delete;
    QUIBOpenFile &operator=(const QUIBOpenFile &) = delete;
    ~QUIBOpenFile() override; // closes the file

    const QUIBFileSpecification &File() const { return file_; }

    // The file's size in bytes now, asked of the platform; 0 when it cannot be read.
    uint64_t Size() const;

    // Both set the position to the given one, then move count bytes and add
    // the number moved to the position. They answer that number: 0 when the
    // position cannot be reached or the call fails, and for a read at or past
    // the end. buffer must hold count bytes.
    uint32_t ReadAt(uint64_t position, uint32_t count, void *buffer);
    uint32_t WriteAt(uint64_t position, uint32_t count, const void *bytes);
    // WriteAt at the current position.
    uint32_t Write(uint32_t count, const void *bytes);

    // The text operations answer true only when all of their bytes were written.
    // Every byte of the text, zero bytes included, at the current position.
    bool WriteText(const QUIBString &text);
    // The text with its line ending made CR LF, at the current position. A
    // text that ends with CR LF is written unchanged; otherwise every CR and
    // LF at its start and at its end is removed and one CR LF appended. Bytes
    // inside the text are never changed.
    bool WriteLine(const QUIBString &text);
    // WriteText, respectively WriteLine, at the end of the file, all or
    // nothing: when not every byte can be written the file is cut back to its
    // length before the append, and the answer is false.
    bool AppendText(const QUIBString &text);
    bool AppendLine(const QUIBString &text);

    uint64_t Position() const { return position_; }
    // Only the field: the platform is not touched until the next read or write.
    void SetPosition(uint64_t position) {
        position_ = position;
        positioned_ = false;
    }

    // The bytes WriteLine writes for a text.
    static QUIBString LineOf(const QUIBString &text);

private:
    friend std::unique_ptr<QUIBOpenFile> florrim::filesystem::OpenFile(const QUIBFileSpecification &file,
                                                                       florrim::filesystem::OpenMode mode);
    explicit QUIBOpenFile(const QUIBFileSpecification &file);
    bool Seek(uint64_t position);
    bool ReadSize(uint64_t &size) const;
    bool AppendWhole(const QUIBString &bytes);

    QUIBFileSpecification file_;
    uint64_t position_ = 0;
    bool positioned_ = false; // the platform's file pointer is known to be at position_
    void *handle_;            // the platform's file handle; OpenFile keeps only a valid one
};

#endif
