// Loading a module library: checks that name the fault, then the system loader.
#include "host/module_loader.h"

#include "host/os_library.h"

#include "host/os_files.h"

#include <cstdint>
#include <utility>

namespace florrim::host {

namespace {

constexpr bool kHost32Bit = sizeof(void *) == 4;

// How much of a module file is read first to judge it: its headers and the
// tables that follow them. A table that lies further on (a PE file's symbol
// names, at its end) is read where it lies, a few bytes, never the whole file.
constexpr uint64_t kHeaderWindow = 64 << 10;

uint32_t Little(const std::string &bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return value;
}

uint64_t Little64(const std::string &bytes, size_t at) {
    return static_cast<uint64_t>(Little(bytes, at, 4)) | (static_cast<uint64_t>(Little(bytes, at + 4, 4)) << 32);
}

// Whether [offset, offset + length) reaches past the end of the file.
bool PastEnd(uint64_t offset, uint64_t length, uint64_t fileSize) {
    return offset > fileSize || length > fileSize - offset;
}

// Whether [offset, offset + length) lies inside the bytes read.
bool Readable(uint64_t offset, uint64_t length, const std::string &b) { return !PastEnd(offset, length, b.size()); }

// The bytes [offset, offset + length) of the file: from those read, else read
// where they lie; nullopt when neither can give them all (the part is then not judged).
std::optional<std::string> Part(const std::string &b, uint64_t offset, uint64_t length, const MoreBytes &more) {
    if (Readable(offset, length, b)) return b.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    if (!more || length > (1u << 20)) return std::nullopt;
    std::string part;
    if (!more(offset, static_cast<size_t>(length), part) || part.size() != length) return std::nullopt;
    return part;
}

std::string ElfMachineName(uint32_t machine, int elfClass) {
    switch (machine) {
    case 3: return "32-bit x86 (i386)";
    case 62: return "64-bit x86 (x86-64)";
    case 40: return "32-bit ARM";
    case 183: return "64-bit ARM";
    default: return std::string(elfClass == 2 ? "64-bit" : "32-bit") + " machine type " + std::to_string(machine);
    }
}

std::string PeMachineName(uint32_t machine) {
    switch (machine) {
    case 0x14c: return "32-bit x86 (i386)";
    case 0x8664: return "64-bit x86 (x86-64)";
    case 0xAA64: return "64-bit ARM";
    default: return "machine type " + std::to_string(machine);
    }
}

const char *HostMachineName() { return kHost32Bit ? "32-bit x86 (i386)" : "64-bit x86 (x86-64)"; }

bool IsElf(const std::string &b) {
    return b.size() >= 4 && b.compare(0, 4,
                                      "\x7f"
                                      "ELF") == 0;
}
bool IsPe(const std::string &b) { return b.size() >= 2 && b[0] == 'M' && b[1] == 'Z'; }

// A library cut short maps pages that have no bytes behind them, and the
// system loader dies of a bus error touching them; the header tables say how
// long the file must be.
std::string DiagnoseElfLayout(const std::string &b, uint64_t fileSize, const MoreBytes &more) {
    const bool wide = static_cast<uint8_t>(b[4]) == 2;
    const uint64_t programTable = wide ? Little64(b, 32) : Little(b, 28, 4);
    const uint64_t sectionTable = wide ? Little64(b, 40) : Little(b, 32, 4);
    const size_t at = wide ? 54 : 42;
    const uint64_t programEntry = Little(b, at, 2), programCount = Little(b, at + 2, 2);
    const uint64_t sectionEntry = Little(b, at + 4, 2), sectionCount = Little(b, at + 6, 2);
    const char *truncated = "it is truncated: its headers describe more bytes than the file holds";
    if (PastEnd(programTable, programEntry * programCount, fileSize)) return truncated;
    if (sectionCount > 0 && PastEnd(sectionTable, sectionEntry * sectionCount, fileSize)) return truncated;
    const uint64_t minimumEntry = wide ? 56 : 32;
    if (programCount > 0 && programEntry < minimumEntry) return "it is a damaged ELF file (bad program header size)";
    const std::optional<std::string> table = Part(b, programTable, programEntry * programCount, more);
    if (!table) return {};
    for (uint64_t i = 0; i < programCount; ++i) {
        const size_t entry = static_cast<size_t>(i * programEntry);
        const uint32_t type = Little(*table, entry, 4);
        if (type != 1) continue; // PT_LOAD
        const uint64_t offset = wide ? Little64(*table, entry + 8) : Little(*table, entry + 4, 4);
        const uint64_t length = wide ? Little64(*table, entry + 32) : Little(*table, entry + 16, 4);
        if (PastEnd(offset, length, fileSize)) return truncated;
    }
    return {};
}

std::string DiagnoseElf(const std::string &b, uint64_t fileSize, const MoreBytes &more) {
    if (b.size() < 20) return "it is a truncated ELF file";
    const int elfClass = static_cast<uint8_t>(b[4]);
    if (static_cast<uint8_t>(b[5]) != 1) return "it is a big-endian ELF file";
    const uint32_t type = Little(b, 16, 2);
    const uint32_t machine = Little(b, 18, 2);
    if (type != 3) return "it is an ELF file but not a shared library";
    const uint32_t expected = kHost32Bit ? 3 : 62;
    if (machine != expected || elfClass != (kHost32Bit ? 1 : 2)) {
        return "it is a library for " + ElfMachineName(machine, elfClass) + ", but this host is " + HostMachineName();
    }
    if (b.size() < (elfClass == 2 ? 64u : 52u)) return "it is a truncated ELF file";
    return DiagnoseElfLayout(b, fileSize, more);
}

std::string DiagnosePeLayout(const std::string &b, uint32_t header, uint64_t fileSize, const MoreBytes &more) {
    const char *truncated = "it is truncated: its headers describe more bytes than the file holds";
    if (b.size() - header < 24) return truncated;
    const uint64_t sectionCount = Little(b, header + 6, 2);
    const uint64_t optionalSize = Little(b, header + 20, 2);
    const uint64_t table = header + 24 + optionalSize;
    if (PastEnd(table, 40 * sectionCount, fileSize)) return truncated;
    // A library built with symbols keeps their table after the sections.
    const uint64_t symbols = Little(b, header + 12, 4), symbolCount = Little(b, header + 16, 4);
    if (symbols != 0) {
        // The symbols' names follow them, led by their total length.
        const uint64_t names = symbols + 18 * symbolCount;
        if (PastEnd(names, 4, fileSize)) return truncated;
        const std::optional<std::string> length = Part(b, names, 4, more);
        if (length && PastEnd(names, Little(*length, 0, 4), fileSize)) return truncated;
    }
    const std::optional<std::string> sections = Part(b, table, 40 * sectionCount, more);
    if (!sections) return {};
    for (uint64_t i = 0; i < sectionCount; ++i) {
        const size_t entry = static_cast<size_t>(40 * i);
        const uint64_t length = Little(*sections, entry + 16, 4); // SizeOfRawData
        const uint64_t offset = Little(*sections, entry + 20, 4); // PointerToRawData
        if (length > 0 && PastEnd(offset, length, fileSize)) return truncated;
    }
    return {};
}

std::string DiagnosePe(const std::string &b, uint64_t fileSize, const MoreBytes &more) {
    if (b.size() < 0x40) return "it is a truncated Windows executable file";
    const uint32_t header = Little(b, 0x3C, 4);
    if (header > b.size() || b.size() - header < 24 || b.compare(header, 4, std::string("PE\0\0", 4)) != 0) {
        return "it is not a Windows library (no PE header)";
    }
    const uint32_t machine = Little(b, header + 4, 2);
    const uint32_t characteristics = Little(b, header + 22, 2);
    if ((characteristics & 0x2000) == 0) return "it is a Windows program, not a library";
    const uint32_t expected = kHost32Bit ? 0x14c : 0x8664;
    if (machine != expected) {
        return "it is a library for " + PeMachineName(machine) + ", but this host is " + HostMachineName();
    }
    return DiagnosePeLayout(b, header, fileSize, more);
}

} // namespace

std::string DiagnoseLibraryHeader(const std::string &bytes, std::optional<uint64_t> fileSize,
                                  const MoreBytes &moreBytes) {
    const bool wantElf = os::NativeLibraryFormat() == os::LibraryFormat::Elf;
    const uint64_t size = fileSize.value_or(bytes.size());
    if (IsElf(bytes)) {
        return wantElf ? DiagnoseElf(bytes, size, moreBytes)
                       : "it is an ELF library, but this host loads Windows libraries";
    }
    if (IsPe(bytes)) {
        return wantElf ? "it is a Windows library, but this host loads ELF libraries"
                       : DiagnosePe(bytes, size, moreBytes);
    }
    return wantElf ? "it is not a library (no ELF header)" : "it is not a library (no Windows executable header)";
}

ModuleLibrary::ModuleLibrary(ModuleLibrary &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), entry_(std::exchange(other.entry_, nullptr)),
      path_(std::move(other.path_)) {}

ModuleLibrary &ModuleLibrary::operator=(ModuleLibrary &&other) noexcept {
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

ModuleLibrary::~ModuleLibrary() { Unload(); }

void ModuleLibrary::Unload() {
    if (handle_ != nullptr) os::CloseLibrary(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
    path_.clear();
}

bool ModuleLibrary::Load(const std::string &path, std::string *error) {
    Unload();
    auto fail = [&](const std::string &why) {
        if (error != nullptr) *error = "cannot load the module \"" + path + "\": " + why;
        return false;
    };
    const std::string native = os::NativePath(path);
    const os::FileContents file = os::ReadRegularFile(native, kHeaderWindow);
    switch (file.status) {
    case os::FileContents::Status::Missing: return fail("there is no such file");
    case os::FileContents::Status::Folder: return fail("it is a folder, not a library");
    case os::FileContents::Status::NotRegular: return fail("it is " + file.why + ", not a library file");
    case os::FileContents::Status::Unreadable: return fail("the file cannot be read (" + file.why + ")");
    case os::FileContents::Status::Ok: break;
    }
    const MoreBytes more = [&native](uint64_t offset, size_t count, std::string &into) {
        return os::ReadFileRange(native, offset, count, into);
    };
    if (std::string why = DiagnoseLibraryHeader(file.bytes, file.size, more); !why.empty()) return fail(why);

    std::string message;
    void *handle = os::OpenLibrary(native, &message);
    if (handle == nullptr) return fail("the system loader refused it: " + message);
    void *entry = os::FindSymbol(handle, "ProcessQUIBRequest");
    if (entry == nullptr) {
        os::CloseLibrary(handle);
        return fail("it does not export ProcessQUIBRequest, so it is not a module for this host");
    }
    handle_ = handle;
    entry_ = reinterpret_cast<QUIBEntry>(entry);
    path_ = path;
    return true;
}

} // namespace florrim::host
