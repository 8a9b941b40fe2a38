// Tests that texts sharing one storage may be copied, changed and dropped on several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/string.h"
#include "tests/foundation/test_hosts.h"

using florrim::NumberToText;
using florrim::SetHostMemoryFunctions;
using florrim::TextOptions;

namespace {

// Made while the binary loads, from the own heap, like the module's constants.
const QUIBString kConstant("a module constant whose storage every thread shares");

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

// Every text in play is empty or starts with the constant; anything else means
// a storage was changed while shared, or freed while still in use.
bool Plausible(const QUIBString &text) {
    return text.IsEmpty() || (text.StartsWith(kConstant.CText(), kConstant.Length(), TextOptions::None) &&
                              text.CharAt(text.Length()) == '\0');
}

// Slots guarded by a lock hand texts from thread to thread: a QUIBString
// object is used by one thread at a time, its storage by many.
struct Slot {
    std::mutex lock;
    QUIBString text;
};

void Work(int seed, Slot (&slots)[16], std::atomic<int> &faults) {
    uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    QUIBString mine(kConstant);
    for (int round = 0; round < kRounds; ++round) {
        switch (next() % 7) {
        case 0: {
            QUIBString copy(kConstant);
            copy.Append('x');
            if (copy.Length() != kConstant.Length() + 1 || !Plausible(copy)) faults.fetch_add(1);
            break;
        }
        case 1: {
            QUIBString empty;
            QUIBString copy(empty);
            copy.Append("not empty");
            if (!empty.IsEmpty() || copy.Length() != 9) faults.fetch_add(1);
            break;
        }
        case 2: {
            Slot &slot = slots[next() % 16];
            std::lock_guard<std::mutex> guard(slot.lock);
            QUIBString taken(slot.text);
            slot.text = mine;
            mine = taken;
            break;
        }
        case 3: mine = kConstant + NumberToText(static_cast<uint32_t>(round)); break;
        case 4: {
            QUIBString copy(mine);
            if (!copy.IsEmpty()) {
                copy.Append("yz");
                copy.Replace(copy.Length() - 1, 1, QUIBString("w"));
            }
            mine = copy;
            break;
        }
        case 5: mine.Clear(); break;
        case 6: mine = kConstant.Substring(0); break;
        }
        if (!Plausible(mine)) faults.fetch_add(1);
    }
}

TEST(StringThreads, TextsSharingStorageOnEightThreads) {
    const uint32_t constantReferences = kConstant.References();
    const uint32_t emptyReferences = QUIBString().References();
    const std::string constantBytes(kConstant.CText(), kConstant.Length());
    std::atomic<int> faults{0};
    {
        Slot slots[16];
        for (int i = 0; i < 16; ++i)
            slots[i].text = i % 2 == 0 ? kConstant : QUIBString();
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back(Work, i, std::ref(slots), std::ref(faults));
        for (std::thread &thread : threads)
            thread.join();
        for (Slot &slot : slots) {
            if (!Plausible(slot.text)) faults.fetch_add(1);
        }
    }
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(std::string(kConstant.CText(), kConstant.Length()), constantBytes);
    EXPECT_EQ(kConstant.References(), constantReferences);
    EXPECT_EQ(QUIBString().References(), emptyReferences);
}

// Every storage here is held by all eight threads and by nothing else, so
// whichever thread drops it last frees it, and a thread that finds itself the
// only holder changes it in place: both are safe only if each holder's reads
// happen before the others see the count fall.
TEST(StringThreads, TheLastHolderOnAnyThreadFreesOrChangesTheStorage) {
    constexpr uint32_t kTexts = 3000;
    std::vector<std::vector<QUIBString>> held(kThreads);
    {
        std::vector<QUIBString> made;
        for (uint32_t i = 0; i < kTexts; ++i)
            made.push_back(kConstant + NumberToText(i));
        for (auto &texts : held)
            texts = made;
    }
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&faults, &texts = held[t], t] {
            for (uint32_t i = 0; i < kTexts; ++i) {
                QUIBString &text = texts[i];
                const QUIBString number = NumberToText(i);
                if (!text.EndsWith(number) || text.Length() != kConstant.Length() + number.Length()) {
                    faults.fetch_add(1);
                }
                if ((i + t) % 2 == 0) {
                    text.Append('!');
                    if (!text.EndsWith("!") || !Plausible(text)) faults.fetch_add(1);
                }
                text.Clear();
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0);
}

// The host functions may be installed while other threads allocate: each block
// still goes back to the functions that gave it.
TEST(StringThreads, HostFunctionsChangeWhileOtherThreadsAllocate) {
    using First = CountingHost<2>;
    using Second = CountingHost<3>;
    First::Reset();
    Second::Reset();
    std::atomic<int> faults{0};
    std::atomic<bool> done{false};
    {
        HostMemoryScope scope;
        Slot slots[16];
        std::thread switcher([&] {
            for (uint32_t i = 0; !done.load(); ++i) {
                switch (i % 3) {
                case 0: First::Install(); break;
                case 1: Second::Install(); break;
                case 2: SetHostMemoryFunctions(nullptr, nullptr); break;
                }
                std::this_thread::yield();
            }
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back(Work, i + 100, std::ref(slots), std::ref(faults));
        for (std::thread &thread : threads)
            thread.join();
        done = true;
        switcher.join();
        SetHostMemoryFunctions(nullptr, nullptr);
    }
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(First::allocations.load() + Second::allocations.load(), 0u);
    EXPECT_EQ(First::frees.load(), First::allocations.load());
    EXPECT_EQ(Second::frees.load(), Second::allocations.load());
}

} // namespace
