// The built module's export table holds ProcessQUIBRequest and nothing else.
//
// The table is read from the file itself (ELF .dynsym or the PE export
// directory), so the test needs no outside tool and runs the same under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian reads that fail instead of running off the end of the file.
struct Reader {
    // A reference, not a copy: the vector has to outlive each Reader made from it.
    const Bytes &bytes;

    // The callers pass widths of 1, 2, 4 or 8. A width above 8 would shift past the 64 bits of the
    // result, which is undefined.
    std::optional<uint64_t> Unsigned(uint64_t offset, unsigned width) const {
        // Two comparisons instead of offset + width, since that sum could wrap for a huge offset
        // taken from the file. With 10 bytes, offset 8 and width 4, 4 > 2 gives no value.
        if (offset > bytes.size() || width > bytes.size() - offset) return std::nullopt;
        uint64_t value = 0;
        // Byte i lands at bit 8 * i, so the bytes 50 45 00 00 read as 0x00004550.
        for (unsigned i = 0; i < width; ++i)
            value |= uint64_t(bytes[offset + i]) << (8 * i);
        return value;
    }
    std::optional<std::string> Text(uint64_t offset) const {
        // Unlike Unsigned, an offset equal to the size is refused at once: even an empty text
        // needs its terminator.
        if (offset >= bytes.size()) return std::nullopt;
        const auto *start = reinterpret_cast<const char *>(bytes.data() + offset);
        // The search stops at the end of the file, so a text without a zero byte gives no value
        // instead of reading on.
        const void *end = std::memchr(start, 0, bytes.size() - offset);
        if (end == nullptr) return std::nullopt;
        return std::string(start, static_cast<const char *>(end));
    }
};

// Declares an optional and, from it, a uint64_t under the given name, and returns from the
// enclosing function when the read failed. It therefore works only in functions that return
// AssertionResult. It expands to several statements, so it can't be the unbraced body of an if or
// a loop.
#define READ(variable, expression)                                                                                     \
    auto variable##Read = (expression);                                                                                \
    if (!variable##Read) return ::testing::AssertionFailure() << "truncated at " #variable;                            \
    uint64_t variable = *variable##Read

// The names of the defined, globally visible symbols of an ELF file's .dynsym.
::testing::AssertionResult ElfExports(const Reader &file, std::vector<std::string> &names) {
    // Byte 4 is the ELF class, 2 for 64-bit. Any other value is read with the 32-bit layout.
    const bool is64 = file.bytes.size() > 4 && file.bytes[4] == 2;
    // These three header fields give the section table's file offset, the size of one entry and
    // the number of entries.
    READ(sectionTable, file.Unsigned(is64 ? 0x28 : 0x20, is64 ? 8 : 4));
    READ(sectionSize, file.Unsigned(is64 ? 0x3A : 0x2E, 2));
    READ(sectionCount, file.Unsigned(is64 ? 0x3C : 0x30, 2));
    const unsigned word = is64 ? 8 : 4;
    // Reads one field of a section header, picking the offset for the file's class. In a 64-bit
    // file with the table at 0x1000 and entries of 64 bytes, offset 24 of section 2 is at 0x1000 +
    // 128 + 24 = 0x1098.
    auto field = [&](uint64_t section, unsigned offset32, unsigned offset64, unsigned width) {
        return file.Unsigned(sectionTable + section * sectionSize + (is64 ? offset64 : offset32), width);
    };
    bool found = false;
    for (uint64_t section = 0; section < sectionCount; ++section) {
        READ(type, field(section, 4, 4, 4));
        if (type != 11) continue; // SHT_DYNSYM
        found = true;
        READ(offset, field(section, 16, 24, word));
        READ(size, field(section, 20, 32, word));
        // The link of a .dynsym section is the index of its string table section, whose file
        // offset is fetched below through the same lambda.
        READ(link, field(section, 24, 40, 4));
        READ(entrySize, field(section, 36, 56, word));
        READ(strings, field(link, 16, 24, word));
        // A zero step would keep the loop below on the same symbol forever.
        if (entrySize == 0) return ::testing::AssertionFailure() << "symbol entries of size 0";
        // An incomplete entry at the end is left out: a size of 50 with entries of 24 gives two
        // symbols.
        for (uint64_t symbol = offset; symbol + entrySize <= offset + size; symbol += entrySize) {
            READ(nameOffset, file.Unsigned(symbol, 4));
            // The 64-bit symbol keeps these fields right after the name; the 32-bit one has the
            // 4-byte value and size in between, hence 12, 13 and 14.
            READ(info, file.Unsigned(symbol + (is64 ? 4 : 12), 1));
            READ(other, file.Unsigned(symbol + (is64 ? 5 : 13), 1));
            READ(sectionIndex, file.Unsigned(symbol + (is64 ? 6 : 14), 2));
            // The upper four bits are the binding and the lower four the type: 0x12 is binding 1,
            // type 2.
            const uint64_t binding = info >> 4;
            const uint64_t visibility = other & 3;
            const bool global = binding == 1 || binding == 2 || binding == 10; // GLOBAL, WEAK, GNU_UNIQUE
            const bool visible = visibility == 0 || visibility == 3;           // DEFAULT, PROTECTED
            if (sectionIndex == 0 || !global || !visible) continue;            // imports, locals, hidden
            auto name = file.Text(strings + nameOffset);
            if (!name) return ::testing::AssertionFailure() << "symbol name out of the file";
            names.push_back(*name);
        }
    }
    // A file without the table must fail here, or it would pass for one that exports nothing.
    if (!found) return ::testing::AssertionFailure() << "no .dynsym section";
    return ::testing::AssertionSuccess();
}

// The names of a PE file's export directory, and its count of exported functions.
::testing::AssertionResult PeExports(const Reader &file, std::vector<std::string> &names, uint64_t &functionCount) {
    // The DOS header holds the file offset of the PE signature at 0x3C.
    READ(peHeader, file.Unsigned(0x3C, 4));
    READ(signature, file.Unsigned(peHeader, 4));
    if (signature != 0x00004550) return ::testing::AssertionFailure() << "no PE signature";
    const uint64_t coff = peHeader + 4;
    READ(sectionCount, file.Unsigned(coff + 2, 2));
    READ(optionalSize, file.Unsigned(coff + 16, 2));
    const uint64_t optional = coff + 20;
    READ(magic, file.Unsigned(optional, 2));
    if (magic != 0x10B && magic != 0x20B) return ::testing::AssertionFailure() << "unknown optional header";
    // The data directories follow a fixed part of 96 bytes in PE32 and 112 in PE32+. The export
    // directory is the first of them, so its address is read straight from there.
    const uint64_t directories = optional + (magic == 0x10B ? 96 : 112);
    READ(exportRva, file.Unsigned(directories, 4));
    // Set before the early return, so that a file without exports reports 0 and not the caller's
    // old value.
    functionCount = 0;
    if (exportRva == 0) return ::testing::AssertionSuccess();
    // The section headers start where the optional header ends, by the size the file gives for it.
    const uint64_t sections = optional + optionalSize;

    // Turns an address in the loaded image into a file offset by finding the section that covers
    // it. With a section at 0x1000 whose data starts at 0x400 in the file, 0x1234 becomes 0x634.
    // An address in no section, or a cut-off header, gives no value, which READ reports as
    // truncated.
    auto fileOffset = [&](uint64_t rva) -> std::optional<uint64_t> {
        for (uint64_t i = 0; i < sectionCount; ++i) {
            const uint64_t header = sections + i * 40;
            auto virtualSize = file.Unsigned(header + 8, 4);
            auto virtualAddress = file.Unsigned(header + 12, 4);
            auto rawSize = file.Unsigned(header + 16, 4);
            auto rawOffset = file.Unsigned(header + 20, 4);
            if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) return std::nullopt;
            // Either size can be the larger: file data is padded to the file alignment, while a
            // zero-filled tail takes no room in the file.
            const uint64_t extent = *virtualSize > *rawSize ? *virtualSize : *rawSize;
            if (rva >= *virtualAddress && rva < *virtualAddress + extent) return rva - *virtualAddress + *rawOffset;
        }
        return std::nullopt;
    };

    READ(directory, fileOffset(exportRva));
    READ(functions, file.Unsigned(directory + 20, 4));
    READ(nameCount, file.Unsigned(directory + 24, 4));
    READ(nameTableRva, file.Unsigned(directory + 32, 4));
    // Counts the slots of the address table, so it also covers exports that have an ordinal but no
    // name.
    functionCount = functions;
    // Leaves before the name table's address is translated, since without names it need not point
    // into a section.
    if (nameCount == 0) return ::testing::AssertionSuccess();
    READ(nameTable, fileOffset(nameTableRva));
    // The table holds 4-byte addresses of the names, not the names, so each needs its own
    // translation.
    for (uint64_t i = 0; i < nameCount; ++i) {
        READ(nameRva, file.Unsigned(nameTable + 4 * i, 4));
        READ(nameOffset, fileOffset(nameRva));
        auto name = file.Text(nameOffset);
        if (!name) return ::testing::AssertionFailure() << "export name out of the file";
        names.push_back(*name);
    }
    return ::testing::AssertionSuccess();
}

#undef READ

TEST(ModuleExports, OnlyTheEntryIsExportedUndecorated) {
    // Binary mode matters: line-end translation on Windows would shift the offsets.
    std::ifstream stream(FLORRIM_MODULE_PATH, std::ios::binary);
    ASSERT_TRUE(stream) << "cannot open " << FLORRIM_MODULE_PATH;
    const Bytes bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    const Reader file{bytes};
    std::vector<std::string> names;

    // The literal is split because E is a hex digit and would otherwise become part of the \x7f
    // escape.
    if (bytes.size() > 4 && std::memcmp(bytes.data(),
                                        "\x7f"
                                        "ELF",
                                        4) == 0) {
        // Byte 5 is the data encoding, 1 for little-endian, the only order Reader decodes.
        ASSERT_EQ(bytes.size() > 5 ? bytes[5] : 0, 1) << "little-endian ELF expected";
        ASSERT_TRUE(ElfExports(file, names));
    } else if (bytes.size() > 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
        uint64_t functionCount = 0;
        ASSERT_TRUE(PeExports(file, names, functionCount));
        // An export by ordinal alone would have no name; there must be none.
        EXPECT_EQ(functionCount, 1u);
    } else {
        FAIL() << FLORRIM_MODULE_PATH << " is neither ELF nor PE";
    }
    // Compares count, order and spelling, so an extra export or a decorated name fails.
    EXPECT_EQ(names, std::vector<std::string>{"ProcessQUIBRequest"});
}

} // namespace
