// Quoting arguments as the C runtime of a Windows child splits its command line.
#include "tests/support/win32/command_line.h"

namespace florrim::test {
namespace {

std::string Quoted(const std::string &argument) {
    std::string result = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        result.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, '\\');
    return result + "\"";
}

} // namespace

std::string CommandLine(const std::string &program, const std::vector<std::string> &arguments) {
    std::string commandLine = Quoted(program);
    for (const std::string &argument : arguments)
        commandLine += " " + Quoted(argument);
    return commandLine;
}

} // namespace florrim::test
