// A request's query string and posted form fields, as the page sees them.
//
// Each query parameter NAME is the page variable "url.NAME" and each field of
// an application/x-www-form-urlencoded body is "form.NAME" (quibVar prints
// them, HTML-escaped). The posted fields are also the form arguments that
// the module asks for by name (QFAr). When a name repeats, the first value
// counts. '+' is a space and %XX a byte, as browsers encode forms.
#ifndef FLORRIM_HOST_SERVER_REQUEST_VARIABLES_H
#define FLORRIM_HOST_SERVER_REQUEST_VARIABLES_H

#include <map>
#include <string>
#include <string_view>

namespace florrim::host {

using FieldMap = std::map<std::string, std::string>;

// Decodes "a=1&b=x+y"; a piece without '=' is a name with an empty value.
FieldMap ParseUrlEncoded(std::string_view text);

// The query string of a request target ("/p?x=1" gives "x=1"), without any fragment.
std::string_view QueryOf(std::string_view target);

// The path of a request target, percent-decoded once ("/a%20b?x" gives "/a b"; '+' stays '+').
std::string PathOf(std::string_view target);

struct RequestVariables {
    FieldMap query; // url.NAME
    FieldMap form;  // form.NAME and QFAr

    std::map<std::string, std::string> PageVariables() const;
};

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_REQUEST_VARIABLES_H
