// The admin page for the region preferences: who may use it, and the page around the module's form.
//
// An admin request carries the admin token as the query parameter "token"
// (the printed admin URL holds it; the form posts back to that URL) or as
// "Authorization: Bearer TOKEN". Without it every admin request is refused.
// A POST must also carry the form's CSRF field "florrim-csrf", a second
// random value of this process that only the admin page shows, so that
// another site cannot submit the form through an admin's browser. Both are
// compared in constant time. A token file must lie outside the site (a page
// could read it there) and, on POSIX, be readable by its owner alone.
#ifndef FLORRIM_HOST_SERVER_ADMIN_PAGE_H
#define FLORRIM_HOST_SERVER_ADMIN_PAGE_H

#include <string>
#include <string_view>

namespace florrim::host {

constexpr const char *kAdminPath = "/_florrim/preferences";
constexpr const char *kCsrfField = "florrim-csrf";

class AdminGate {
public:
    // A fresh random token, or the first line of tokenFile when one is named
    // (at least 16 characters); false and why when neither can be had, or the
    // file lies inside siteRoot (links followed) or its group or others may read it.
    bool Open(const std::string &tokenFile, const std::string &siteRoot, std::string *error);

    bool TokenMatches(std::string_view offered) const;
    bool CsrfMatches(std::string_view offered) const;
    const std::string &Token() const { return token_; }
    const std::string &Csrf() const { return csrf_; }

private:
    std::string token_;
    std::string csrf_;
};

// Whether the offered text is the secret, in a time that depends only on the
// offered text's length: not on where the texts differ, nor on the secret's length.
bool SameSecret(std::string_view offered, std::string_view secret);

// The line that tells the operator the admin page's address, token included:
// for standard error, never the access log.
std::string AdminAddressLine(const std::string &base, const AdminGate &gate);

// A random text of 2 * bytes lowercase hex digits; empty when the system gives no random bytes.
std::string RandomHex(size_t bytes);

// The complete page: the module's form (its own HTML, as it wrote it) inside
// a <form method="post"> with the CSRF field and a submit button, and a note
// that the preferences were saved when saved is set.
std::string AdminPageHtml(const std::string &region, const std::string &moduleForm, const std::string &csrf,
                          const std::string &notice);

} // namespace florrim::host

#endif // FLORRIM_HOST_SERVER_ADMIN_PAGE_H
