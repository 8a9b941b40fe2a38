// FuzzInput: reads a fuzzer's bytes as small numbers, choices and texts; past the end every read gives 0 or nothing.
//
// Texts are written as in the input up to a backslash that is not followed by
// a second backslash: "\\" is one backslash, any other backslash pair ends the
// text. So a mutation that inserts or removes bytes moves one text's end, not
// every later value. Nothing here allocates (the module's target answers
// callbacks with it while the module's allocation failures are armed).
#ifndef FLORRIM_TESTS_FUZZ_FUZZ_INPUT_H
#define FLORRIM_TESTS_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool Flag() { return (Byte() & 1) != 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }
    uint64_t Word64() { return Word() | static_cast<uint64_t>(Word()) << 32; }
    // 0 to choices - 1, from one byte (choices up to 256).
    uint32_t Choice(uint32_t choices) { return choices == 0 ? 0 : Byte() % choices; }

    // Copies the next text into out (at most capacity bytes; the rest of a
    // longer text is skipped) and answers its whole length.
    size_t Text(char *out, size_t capacity) {
        size_t length = 0;
        while (at_ < size_) {
            char c = static_cast<char>(data_[at_++]);
            if (c == '\\') {
                if (at_ >= size_ || data_[at_] != '\\') {
                    if (at_ < size_) ++at_;
                    break;
                }
                ++at_;
            }
            if (length < capacity) out[length] = c;
            ++length;
        }
        return length;
    }

    std::string TextString() {
        std::string text;
        while (at_ < size_) {
            char c = static_cast<char>(data_[at_++]);
            if (c == '\\') {
                if (at_ >= size_ || data_[at_] != '\\') {
                    if (at_ < size_) ++at_;
                    break;
                }
                ++at_;
            }
            text += c;
        }
        return text;
    }

    // Everything not read yet.
    std::string Rest() {
        std::string rest(reinterpret_cast<const char *>(data_) + (at_ < size_ ? at_ : size_),
                         at_ < size_ ? size_ - at_ : 0);
        at_ = size_;
        return rest;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

#endif // FLORRIM_TESTS_FUZZ_FUZZ_INPUT_H
