// The command line that starts a program on Windows, with each argument quoted for the child to split again.
#ifndef FLORRIM_TESTS_SUPPORT_WIN32_COMMAND_LINE_H
#define FLORRIM_TESTS_SUPPORT_WIN32_COMMAND_LINE_H

#include <string>
#include <vector>

namespace florrim::test {

// The program and each argument in quotes, a quote inside escaped and
// backslashes doubled only before a quote, so that the child's C runtime
// gives back exactly these arguments.
std::string CommandLine(const std::string &program, const std::vector<std::string> &arguments);

} // namespace florrim::test

#endif // FLORRIM_TESTS_SUPPORT_WIN32_COMMAND_LINE_H
