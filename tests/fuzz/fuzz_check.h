// FUZZ_CHECK: a property of a fuzz target; when it fails the input is a finding (the process aborts).
#ifndef FLORRIM_TESTS_FUZZ_FUZZ_CHECK_H
#define FLORRIM_TESTS_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

#endif // FLORRIM_TESTS_FUZZ_FUZZ_CHECK_H
