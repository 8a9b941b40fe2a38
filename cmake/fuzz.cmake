# x86_64 with clang 14, for the libFuzzer targets in tests/fuzz.
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
