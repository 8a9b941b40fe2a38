// A source no CMakeLists.txt names.
