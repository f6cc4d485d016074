// The user's cookie store: the cookies of web sites, kept between runs in a SQLite database that
// every running copy of the program shares.
//
// Cookies are held and matched by the rules of RFC 6265:
//   - a cookie set without a domain is host-only: it goes back to exactly the host that set it;
//     with "domain=b.c" (a leading dot is dropped) it goes to b.c and every host below it. A
//     domain the host is not inside, a single-label domain other than the host itself (such as
//     "com") and any domain for a host given as an IP address other than that address are
//     refused. So is a public suffix of the Public Suffix List (libpsl: "com.cn", "co.uk",
//     "github.io"), unless it is the host itself, which then gets a host-only cookie;
//   - a cookie's path is its "path=" when that begins with "/", otherwise the folder of the URL
//     that set it; it goes to that path and the paths below it ("/a" to "/a", "/a/", "/a/b",
//     not "/ab");
//   - a secure cookie goes only to https URLs;
//   - a cookie is one (name, domain, path): setting it again replaces it, keeping its place in
//     the order of a read;
//   - "max-age=" (seconds) wins over "expires=" (a date, read by ParseCookieDate); an expiry
//     that has passed removes the cookie. Attributes that do not parse are ignored.
//
// Session cookies (those without max-age or expires) live for the process that set them. Each
// is stored with the key of that process: the boot id of the machine, its process id and the
// start time of the process ("<boot id>/<pid>/<start time in clock ticks>"), which no other
// process of any run shares. A read sees the persistent cookies and the session cookies of its
// own process; opening a store deletes the session cookies of processes that are no longer
// running. A cookie set with an expiry (future or past) replaces or removes that cookie for
// every process, the session cookies of other processes of its (name, domain, path) included;
// a session cookie replaces the persistent one and this process's own. So no read ever sees a
// name twice for one (domain, path).
//
// The database is "cookies.sqlite" in the user's data folder, made with mode 0600 (and its
// folder with 0700), opened in WAL mode with a busy time-out, and every change is one
// transaction: two copies of the program may read and write it at the same time.
//
// Example, on an empty store:
//   store.SetCookie("http://a.b.c/", "sid", "ab12; path=/")        == CookieStatus::kOk
//   store.SetCookie("http://a.b.c/", "lang", "en; domain=b.c")     == CookieStatus::kOk
//   store.SetCookie("http://a.b.c/", "tok", "t; path=/; HttpOnly") == CookieStatus::kOk
//   store.ReadCookies("http://a.b.c", false, cookies)  -> cookies == "sid=ab12; lang=en"
//   store.ReadCookies("http://a.b.c", true, cookies)   -> "sid=ab12; lang=en; tok=t"
//   store.ReadCookies("http://x.b.c/", true, cookies)  -> "lang=en"
//   store.SetCookie("http://a.b.c/", "sid", "deleted; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/")
//     removes sid.
#ifndef QUILLORN_TRANSLATE_COOKIE_STORE_H_
#define QUILLORN_TRANSLATE_COOKIE_STORE_H_

#include <memory>
#include <string>
#include <string_view>

#include "text/text.h"

namespace quillorn {

enum class CookieStatus {
  kOk,
  kInvalidUrl,     // not an http:// or https:// URL with a valid host (and a numeric port)
  kRejected,       // the cookie may not be set from this URL, or its name or value is invalid
  kStorageFailed,  // the database could not be opened, read or written
};

// The cookie store's operations. Implementations may be used from several threads at once.
class CookieStore {
 public:
  virtual ~CookieStore() = default;

  // The cookies that go to `url`, as "name=value" items joined by "; " (longer paths first, then
  // in the order they were first set); "" when there are none. Cookies marked HttpOnly are left
  // out unless `includeHttpOnly`. On failure `cookies` is left as it was.
  virtual CookieStatus ReadCookies(std::string_view url, bool includeHttpOnly, Text& cookies) = 0;

  // Sets the cookie `name` as a response from `url` would, from `data` in Set-Cookie syntax
  // without the name: "value; expires=...; max-age=...; path=...; domain=...; secure; HttpOnly"
  // (attribute names in any case, each optional). Spaces and tabs around the name, the value and
  // the attributes do not count. An expiry in the past removes the cookie (kOk, whether or not
  // there was one). Refused (kRejected): an empty name, a name holding "=" or ";", a control
  // character other than tab in the name or the data, a name and value of more than 4096 bytes
  // together, and a domain the URL may not set.
  virtual CookieStatus SetCookie(std::string_view url, std::string_view name,
                                 std::string_view data) = 0;
};

struct CookieStoreOptions {
  // The database file. Missing folders above it are made with mode 0700.
  std::string path;
  // Whose session cookies this store sees and sets; empty for this process's own key
  // (ProcessSessionKey). Keys not of the form of ProcessSessionKey are never deleted on open.
  std::string sessionKey;
};

// Opens (and makes, when missing) the database at `options.path` into `store`. The file's mode
// is set to 0600 if it was anything else. On failure `store` is left as it was.
CookieStatus OpenCookieStore(const CookieStoreOptions& options,
                             std::unique_ptr<CookieStore>& store);

// "$XDG_DATA_HOME/quillorn/cookies.sqlite", or "$HOME/.local/share/quillorn/cookies.sqlite"
// when XDG_DATA_HOME is unset, empty or not an absolute path (HOME unset: the home folder of
// the user's account); "" when no home folder is known.
std::string DefaultCookieStorePath();

// The store at DefaultCookieStorePath(), opened at the first call and kept for the rest of the
// process (never closed, so workers still running at exit can use it); nullptr while it cannot
// be opened, in which case the next call tries again.
CookieStore* UserCookieStore();

// The key the session cookies of this process are stored with (see above).
std::string ProcessSessionKey();

}  // namespace quillorn

#endif  // QUILLORN_TRANSLATE_COOKIE_STORE_H_
