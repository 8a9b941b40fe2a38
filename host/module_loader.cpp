// Loading a module library: checks that name the fault, then the system loader.
#include "host/module_loader.h"

#include "host/os_library.h"

#include <cstdint>
#include <fstream>
#include <utility>

namespace florrim::host {

namespace {

constexpr bool kHost32Bit = sizeof(void *) == 4;

uint32_t Little(const std::string &bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    }
    return value;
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

bool IsElf(const std::string &b) { return b.size() >= 4 && b.compare(0, 4, "\x7f" "ELF") == 0; }
bool IsPe(const std::string &b) { return b.size() >= 2 && b[0] == 'M' && b[1] == 'Z'; }

std::string DiagnoseElf(const std::string &b) {
    if (b.size() < 20) return "it is a truncated ELF file";
    const int elfClass = static_cast<uint8_t>(b[4]);
    if (static_cast<uint8_t>(b[5]) != 1) return "it is a big-endian ELF file";
    const uint32_t type = Little(b, 16, 2);
    const uint32_t machine = Little(b, 18, 2);
    if (type != 3) return "it is an ELF file but not a shared library";
    const uint32_t expected = kHost32Bit ? 3 : 62;
    if (machine != expected || elfClass != (kHost32Bit ? 1 : 2)) {
        return "it is a library for " + ElfMachineName(machine, elfClass) + ", but this host is " +
               HostMachineName();
    }
    return {};
}

std::string DiagnosePe(const std::string &b) {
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
    return {};
}

}  // namespace

std::string DiagnoseLibraryHeader(const std::string &bytes) {
    const bool wantElf = os::NativeLibraryFormat() == os::LibraryFormat::Elf;
    if (IsElf(bytes)) return wantElf ? DiagnoseElf(bytes) : "it is an ELF library, but this host loads Windows libraries";
    if (IsPe(bytes)) return wantElf ? "it is a Windows library, but this host loads ELF libraries" : DiagnosePe(bytes);
    return wantElf ? "it is not a library (no ELF header)" : "it is not a library (no Windows executable header)";
}

ModuleLibrary::ModuleLibrary(ModuleLibrary &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)),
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
    switch (os::InspectFile(native)) {
    case os::FileKind::Missing: return fail("there is no such file");
    case os::FileKind::Folder: return fail("it is a folder, not a library");
    case os::FileKind::File: break;
    }
    std::ifstream file(native, std::ios::binary);
    if (!file) return fail("the file cannot be read");
    std::string header(4096, '\0');
    file.read(&header[0], static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<size_t>(file.gcount()));
    if (std::string why = DiagnoseLibraryHeader(header); !why.empty()) return fail(why);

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

}  // namespace florrim::host
