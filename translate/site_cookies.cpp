#include "translate/site_cookies.h"

#include "text/operations.h"
#include "translate/cookie_text.h"

namespace quillorn {
namespace {

// The size of each read buffer; the cookie text must fit into it with its closing zero byte.
constexpr std::size_t kReadBufferSize = 3000;

Text CookieUrl(std::string_view site) { return "http://" + Text(site); }

// One read into a buffer of kReadBufferSize bytes. A read that fails, finds nothing or does not
// fit leaves the buffer as it was prepared, all spaces, which MergeCookies turns into "".
Text ReadIntoBuffer(CookieStore& store, std::string_view url, bool includeHttpOnly) {
  Text cookies;
  if (store.ReadCookies(url, includeHttpOnly, cookies) != CookieStatus::kOk || cookies.empty() ||
      cookies.size() + 1 > kReadBufferSize) {
    return Text(kReadBufferSize, ' ');
  }
  return cookies;
}

// The domains strictly between `host` and its root domain `root`, the one next to the root
// first: "x.y.z" for w.x.y.z and y.z.
TextList DomainsBetween(std::string_view host, std::string_view root) {
  TextList domains;
  const Text suffix = "." + Text(root);
  if (root.empty() || !host.ends_with(suffix)) return domains;
  const std::string_view below = host.substr(0, host.size() - suffix.size());
  for (std::size_t dot = below.rfind('.'); dot != std::string_view::npos && dot > 0;
       dot = below.rfind('.', dot - 1)) {
    domains.push_back(Text(below.substr(dot + 1)) + suffix);
  }
  return domains;
}

}  // namespace

Text SiteDomain(std::string_view site, bool rootOnly, bool keepPort) {
  Text s = LowerCase(site);
  if (!s.ends_with('/')) s += '/';
  Text host;
  if (s.starts_with("https://")) {
    host = TextBetween(s, "https://", "/");
  } else {
    if (Find(s, "http://") == -1) s = "http://" + s;
    host = TextBetween(s, "http://", "/");
  }
  if (rootOnly) {
    const TextList labels = Split(host, ".");
    if (labels.size() > 1) host = labels[labels.size() - 2] + "." + labels.back();
  }
  if (!keepPort) {
    const int colon = Find(host, ":");
    if (colon != -1) host = LeftPart(host, colon - 1);
  }
  return host;
}

Text ReadSiteCookies(CookieStore& store, std::string_view site, std::string_view name) {
  const Text url = CookieUrl(site);
  Text current = ReadIntoBuffer(store, url, false);
  Text incoming = ReadIntoBuffer(store, url, true);
  MergeCookies(current, incoming);
  if (name.empty()) return current;
  return CookieValue(current, name);
}

Text ReadSiteCookies(std::string_view site, std::string_view name) {
  CookieStore* store = UserCookieStore();
  return store == nullptr ? Text() : ReadSiteCookies(*store, site, name);
}

Text CookieValue(Text& cookies, std::string_view name, bool valueOnly) {
  cookies = Trim(cookies);
  if (!cookies.ends_with(';')) cookies += ';';
  Text value;
  for (const Text& item : Split(cookies, ";")) {
    const int equals = Find(item, "=");
    if (equals == -1 || CookieName(item) != name) continue;
    value = item.substr(static_cast<std::size_t>(equals));
    break;
  }
  if (valueOnly || value.empty()) return value;
  return Text(name) + "=" + value;
}

void ClearSiteCookies(CookieStore& store, std::string_view site) {
  const Text url = CookieUrl(site);
  const Text root = SiteDomain(site, true, false);
  TextList expiryTexts = {Text(kCookieExpiryText), Text(kCookieExpiryText) + " domain=" + root};
  for (const Text& domain : DomainsBetween(SiteDomain(site), root)) {
    expiryTexts.push_back(Text(kCookieExpiryText) + " domain=" + domain);
  }
  for (const Text& item : Split(ReadSiteCookies(store, site), ";")) {
    const Text name = CookieName(item);
    for (const Text& expiry : expiryTexts) store.SetCookie(url, name, expiry);
  }
}

void ClearSiteCookies(std::string_view site) {
  if (CookieStore* store = UserCookieStore()) ClearSiteCookies(*store, site);
}

}  // namespace quillorn
