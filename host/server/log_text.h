// Text of a request made safe for a log line: no byte of it can end the line, hide in a terminal or close a quote.
#ifndef FLORRIM_HOST_SERVER_LOG_TEXT_H
#define FLORRIM_HOST_SERVER_LOG_TEXT_H

#include <string>
#include <string_view>

namespace florrim::host {

enum class LogField {
    Bare,  // a message on standard error
    Quoted // inside "..." of an access-log line
};

// Every byte outside printable ASCII (control bytes, newlines, DEL, bytes
// from 0x80) becomes \xHH. Inside a quoted field '"' becomes \" and '\'
// becomes \x5C, so that a reader finds the field's end; a bare text keeps
// its backslashes (paths in the module's messages are written with them).
std::string EscapeLogText(std::string_view text, LogField field);

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_LOG_TEXT_H
