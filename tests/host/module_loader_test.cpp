// Loading modules: a good one, and each fault named in the diagnosis.
#include "host/module_loader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using florrim::host::DiagnoseLibraryHeader;
using florrim::host::ModuleLibrary;

// Loads files through ModuleLibrary and feeds hand-built header bytes to DiagnoseLibraryHeader,
// then looks for a telling fragment in the diagnosis. ElfHeader and PeHeader build minimal
// headers, and NativeLibraryWithSegment picks between them by asking the diagnosis which one this
// build accepts, then adds a table entry through Put. Pointer size alone chooses the machine
// numbers, so the header tests expect a 32-bit or 64-bit x86 host. The tests share no state.
TEST(ModuleLoader, LoadsAModuleAndFindsItsEntry) {
    ModuleLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(FLORRIM_FAKE_MODULE_PATH, &error)) << error;
    EXPECT_NE(library.Entry(), nullptr);
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
}

TEST(ModuleLoader, SaysWhatIsWrong) {
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {std::string(FLORRIM_BIN_DIR) + "/no-such-module.so", "there is no such file"},
        {FLORRIM_BIN_DIR, "it is a folder"},
        {std::string(FLORRIM_SOURCE_DIR) + "/README.md", "it is not a library"},
        {FLORRIM_FAKE_LIBRARY_PATH, "does not export ProcessQUIBRequest"},
    };
    // A fresh library and error string for each case, so neither a message nor a loaded state can
    // carry over from the case before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ModuleLibrary library;
        std::string error;
        EXPECT_FALSE(library.Load(c.path, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        // The message has to name the path as well as the fault, so a user can tell which
        // configured module was meant.
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_FALSE(library.IsLoaded());
    }
}

// Fields are stored low byte first: machine 62 (0x3E) becomes 0x3E, 0x00 at offsets 18 and 19. The
// type is written as a single byte, so it must stay below 256; its high byte keeps the zero fill.
std::string ElfHeader(uint8_t elfClass, uint16_t type, uint16_t machine) {
    std::string b(64, '\0');
    // The literal is split because a hex escape takes as many hex digits as follow it, and the E
    // of ELF is one.
    b.replace(0, 4,
              "\x7f"
              "ELF");
    b[4] = static_cast<char>(elfClass);
    b[5] = 1;
    b[16] = static_cast<char>(type);
    b[18] = static_cast<char>(machine & 0xFF);
    b[19] = static_cast<char>(machine >> 8);
    return b;
}

// The file header starts at 0x80 with a four-byte signature, so the machine field lies at 0x84 and
// the characteristics at 0x96. With 0x2102 the library bit 0x2000 is set; 0x0102 differs in that
// bit alone and so describes a program.
std::string PeHeader(uint16_t machine, uint16_t characteristics) {
    std::string b(0x100, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    // The little-endian offset of the PE signature; the three bytes above it stay zero, which
    // makes the value 0x80.
    b[0x3C] = static_cast<char>(0x80);
    // The explicit length keeps the two zero bytes, which a plain C string would lose.
    b.replace(0x80, 4, std::string("PE\0\0", 4));
    b[0x84] = static_cast<char>(machine & 0xFF);
    b[0x85] = static_cast<char>(machine >> 8);
    b[0x96] = static_cast<char>(characteristics & 0xFF);
    b[0x97] = static_cast<char>(characteristics >> 8);
    return b;
}

TEST(ModuleLoader, HeaderDiagnosisNamesTheArchitecture) {
    const bool host32 = sizeof(void *) == 4;
    // Both formats are judged on every build; only the native one can be right.
    const bool elfNative = DiagnoseLibraryHeader(ElfHeader(host32 ? 1 : 2, 3, host32 ? 3 : 62)).empty();
    const bool peNative = DiagnoseLibraryHeader(PeHeader(host32 ? 0x14c : 0x8664, 0x2102)).empty();
    // Exactly one format must be accepted. If both or neither were, the native flags in the table
    // below would mean nothing.
    ASSERT_NE(elfNative, peNative);
    struct Case {
        const char *what;
        std::string bytes;
        bool native;
        std::string expected;
    } cases[] = {
        {"elf other width", ElfHeader(host32 ? 2 : 1, 3, host32 ? 62 : 3), elfNative,
         host32 ? "64-bit x86 (x86-64), but this host is 32-bit x86" : "32-bit x86 (i386), but this host is 64-bit"},
        {"elf program", ElfHeader(host32 ? 1 : 2, 2, host32 ? 3 : 62), elfNative, "not a shared library"},
        {"elf arm", ElfHeader(1, 3, 40), elfNative, "32-bit ARM"},
        {"pe other width", PeHeader(host32 ? 0x8664 : 0x14c, 0x2102), peNative, "but this host is"},
        {"pe program", PeHeader(host32 ? 0x14c : 0x8664, 0x0102), peNative, "a Windows program, not a library"},
        {"text", "hello, world", true, "it is not a library"},
        {"empty", "", true, "it is not a library"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string why = DiagnoseLibraryHeader(c.bytes);
        // The exact wording is checked for the native format. The two cases that are no library in
        // either format carry true, so their wording is checked on every build.
        if (c.native) {
            EXPECT_NE(why.find(c.expected), std::string::npos) << why;
        } else {
            EXPECT_FALSE(why.empty()); // a foreign format, named as such
        }
    }
}

} // namespace

namespace {

// Writes value low byte first: value 1 with width 2 gives 0x01, 0x00. The string must already
// reach at + width, and width may be at most 8, since a shift by 64 bits or more is undefined.
void Put(std::string &b, size_t at, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i)
        b[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A native library header whose one loadable segment ends at segmentEnd, in a
// file of fileSize bytes; the program header table follows the file header.
std::string NativeLibraryWithSegment(uint64_t segmentEnd) {
    const bool host32 = sizeof(void *) == 4;
    if (florrim::host::DiagnoseLibraryHeader(ElfHeader(host32 ? 1 : 2, 3, host32 ? 3 : 62)).empty()) {
        std::string b = ElfHeader(host32 ? 1 : 2, 3, host32 ? 3 : 62);
        const size_t headerSize = host32 ? 52 : 64, entrySize = host32 ? 32 : 56;
        // Room for one program header directly after the file header: 64 + 56 = 120 bytes on a
        // 64-bit host, 52 + 32 = 84 on a 32-bit one.
        b.resize(headerSize + entrySize, '\0');
        Put(b, host32 ? 28 : 32, headerSize, host32 ? 4 : 8); // e_phoff
        Put(b, host32 ? 42 : 54, entrySize, 2);               // e_phentsize
        Put(b, host32 ? 44 : 56, 1, 2);                       // e_phnum
        Put(b, headerSize, 1, 4);                             // PT_LOAD
        // The segment starts at file offset 0, so the size in the file written next is also the
        // offset where it ends.
        Put(b, headerSize + (host32 ? 4 : 8), 0, host32 ? 4 : 8);
        Put(b, headerSize + (host32 ? 16 : 32), segmentEnd, host32 ? 4 : 8);
        return b;
    }
    std::string b = PeHeader(host32 ? 0x14c : 0x8664, 0x2102);
    Put(b, 0x86, 1, 2);                       // one section; no optional header, so its entry follows at 0x98
    // Size and start must add up to segmentEnd: for 4096 the size is 3840, and 3840 + 256 gives
    // 4096 again. A segmentEnd below 0x100 would wrap around.
    Put(b, 0x98 + 16, segmentEnd - 0x100, 4); // SizeOfRawData
    Put(b, 0x98 + 20, 0x100, 4);              // PointerToRawData
    return b;
}

TEST(ModuleLoader, ALibraryCutShortIsTruncated) {
    const std::string header = NativeLibraryWithSegment(4096);
    struct Case {
        uint64_t fileSize;
        bool truncated;
    } cases[] = {{4096, false}, {1 << 20, false}, {4095, true}, {header.size(), true}, {300, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileSize);
        const std::string why = DiagnoseLibraryHeader(header, c.fileSize);
        if (c.truncated) {
            EXPECT_NE(why.find("truncated"), std::string::npos) << why;
        } else {
            EXPECT_EQ(why, "");
        }
    }
    // Tables beyond the bytes read are not judged; the file may well hold them.
    EXPECT_EQ(DiagnoseLibraryHeader(header.substr(0, 0x40), 1 << 20).find("truncated"), std::string::npos);
    // Unless they can be read where they lie: then they are judged as if read with the rest. The
    // first bytes given hold the headers only (a PE file's section table starts at 0x98 here).
    const std::string first = header.substr(0, header.compare(0, 2, "MZ") == 0 ? 0x98 : 0x40);
    size_t asked = 0;
    const florrim::host::MoreBytes more = [&](uint64_t offset, size_t count, std::string &into) {
        asked += count;
        into = offset < header.size() ? header.substr(static_cast<size_t>(offset), count) : std::string();
        return true;
    };
    EXPECT_NE(DiagnoseLibraryHeader(first, 4095, more).find("truncated"), std::string::npos);
    EXPECT_EQ(DiagnoseLibraryHeader(first, 4096, more), "");
    EXPECT_LT(asked, 256u); // a table's bytes, not the file
}

} // namespace
