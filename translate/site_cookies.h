// The cookies a web site keeps in the user's cookie store: reading them as one cookie text, and
// expiring them all, which the translation display does after every translation.
//
// A site is a host name, optionally followed by ":" and a port ("fanyi.example.com",
// "127.0.0.1:8080"); its cookie URL is "http://" followed by the site, whatever the site. Reads
// go through fixed buffers of 3000 bytes, as they always have: cookies whose text (with its
// closing zero byte) does not fit count as none.
//
// Every function has a form that works on the user's store (UserCookieStore) and one that is
// given the store. When the user's store cannot be opened, the site counts as having no
// cookies. Nothing is reported: a read that fails counts as no cookies, a write that fails is
// not repeated.
#ifndef QUILLORN_TRANSLATE_SITE_COOKIES_H_
#define QUILLORN_TRANSLATE_SITE_COOKIES_H_

#include <string_view>

#include "text/text.h"
#include "translate/cookie_store.h"

namespace quillorn {

// The cookie data that expires a cookie: the value "deleted" and a date long past.
inline constexpr std::string_view kCookieExpiryText =
    "deleted; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/;";

// The host of a site or of an "http://" or "https://" address, in lower case; with `rootOnly`
// only its last two labels (a port stays on the last one); without the port unless `keepPort`.
//   SiteDomain("A.B.C") == "a.b.c", SiteDomain("A.B.C", true) == "b.c"
//   SiteDomain("https://w.x.y.z:8443/path", true) == "y.z"
//   SiteDomain("https://w.x.y.z:8443/path", true, true) == "y.z:8443"
//   SiteDomain("localhost", true) == "localhost", SiteDomain("10.1.2.3", true) == "2.3"
Text SiteDomain(std::string_view site, bool rootOnly = false, bool keepPort = false);

// The site's cookies as one cookie text in the form MergeCookies gives ("b=3; a=1"): the
// cookies without HttpOnly merged with those including it, each read in a buffer of its own.
// With a `name`, only that cookie as name=value (CookieValue), or "".
//   ReadSiteCookies("a.b.c") == "a=1; lang=en"
//   ReadSiteCookies("a.b.c", "lang") == "lang=en", ReadSiteCookies("a.b.c", "x") == ""
Text ReadSiteCookies(std::string_view site, std::string_view name = "");
Text ReadSiteCookies(CookieStore& store, std::string_view site, std::string_view name = "");

// The cookie `name` of a cookie text: the first item whose name (CookieName) is `name`, byte
// for byte, as name=value, or only its value with `valueOnly`; "" when there is none or its
// value is empty. `cookies` is trimmed of spaces and given a closing ";" in place.
//   CookieValue(cookies = "sid=1; id=2", "id") == "id=2", cookies == "sid=1; id=2;"
//   CookieValue(cookies = "sid=1; id=2", "id", true) == "2"
Text CookieValue(Text& cookies, std::string_view name, bool valueOnly = false);

// Expires every cookie the store holds for the site: for each cookie that ReadSiteCookies
// finds, the cookie of that name is set at the site's cookie URL with kCookieExpiryText
// (which removes the host's own cookie), then with kCookieExpiryText + " domain=" and the
// site's root domain (SiteDomain with rootOnly), then likewise with each domain between the
// root domain and the host, the one next to the root first ("x.y.z" for the host w.x.y.z).
// A site without cookies gets no call at all.
void ClearSiteCookies(std::string_view site);
void ClearSiteCookies(CookieStore& store, std::string_view site);

}  // namespace quillorn

#endif  // QUILLORN_TRANSLATE_SITE_COOKIES_H_
