#include "translate/cookie_store.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpsl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "loader/dynamic_library.h"
#include "translate/cookie_date.h"

namespace quillorn {
namespace {

// SQLite and libpsl, opened when the cookie store is first used: a translation needs them, the
// window's first paint does not.
struct SqliteCalls {
  decltype(&sqlite3_prepare_v2) prepareV2 = nullptr;
  decltype(&sqlite3_finalize) finalize = nullptr;
  decltype(&sqlite3_bind_text) bindText = nullptr;
  decltype(&sqlite3_bind_int64) bindInt64 = nullptr;
  decltype(&sqlite3_bind_null) bindNull = nullptr;
  decltype(&sqlite3_step) step = nullptr;
  decltype(&sqlite3_column_blob) columnBlob = nullptr;
  decltype(&sqlite3_column_bytes) columnBytes = nullptr;
  decltype(&sqlite3_column_int64) columnInt64 = nullptr;
  decltype(&sqlite3_column_type) columnType = nullptr;
  decltype(&sqlite3_exec) exec = nullptr;
  decltype(&sqlite3_busy_timeout) busyTimeout = nullptr;
  decltype(&sqlite3_errcode) errcode = nullptr;
  decltype(&sqlite3_open_v2) openV2 = nullptr;
  decltype(&sqlite3_close_v2) closeV2 = nullptr;
  bool ok = false;
};

const SqliteCalls& Sqlite() {
  static const SqliteCalls calls = [] {
    SqliteCalls c;
    DynamicLibrary library("libsqlite3.so.0");
    library.Bind(c.prepareV2, "sqlite3_prepare_v2");
    library.Bind(c.finalize, "sqlite3_finalize");
    library.Bind(c.bindText, "sqlite3_bind_text");
    library.Bind(c.bindInt64, "sqlite3_bind_int64");
    library.Bind(c.bindNull, "sqlite3_bind_null");
    library.Bind(c.step, "sqlite3_step");
    library.Bind(c.columnBlob, "sqlite3_column_blob");
    library.Bind(c.columnBytes, "sqlite3_column_bytes");
    library.Bind(c.columnInt64, "sqlite3_column_int64");
    library.Bind(c.columnType, "sqlite3_column_type");
    library.Bind(c.exec, "sqlite3_exec");
    library.Bind(c.busyTimeout, "sqlite3_busy_timeout");
    library.Bind(c.errcode, "sqlite3_errcode");
    library.Bind(c.openV2, "sqlite3_open_v2");
    library.Bind(c.closeV2, "sqlite3_close_v2");
    c.ok = library.ok();
    return c;
  }();
  return calls;
}

struct PslCalls {
  decltype(&psl_latest) latest = nullptr;
  decltype(&psl_builtin) builtin = nullptr;
  decltype(&psl_is_public_suffix2) isPublicSuffix2 = nullptr;
  bool ok = false;
};

const PslCalls& Psl() {
  static const PslCalls calls = [] {
    PslCalls c;
    DynamicLibrary library("libpsl.so.5");
    library.Bind(c.latest, "psl_latest");
    library.Bind(c.builtin, "psl_builtin");
    library.Bind(c.isPublicSuffix2, "psl_is_public_suffix2");
    c.ok = library.ok();
    return c;
  }();
  return calls;
}

constexpr std::size_t kMaxNameAndValueBytes = 4096;
constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;
constexpr std::string_view kFileName = "cookies.sqlite";

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimSpaceAndTab(std::string_view text) {
  while (!text.empty() && IsSpaceOrTab(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpaceOrTab(text.back())) text.remove_suffix(1);
  return text;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && AsciiLower(text.substr(0, prefix.size())) == prefix;
}

// ---- URLs -------------------------------------------------------------------------------------

struct Url {
  bool https = false;
  std::string host;  // lower case; an IPv6 address keeps its brackets
  std::string path;  // begins with "/"
};

bool IsHostNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool IsIpAddress(std::string_view host) {
  if (host.starts_with('[')) return true;
  in_addr address;
  return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
}

// Reads "http://" or "https://", an optional "user@", the host, an optional ":port" and the
// path; the query and fragment are dropped.
bool ParseUrl(std::string_view text, Url& url) {
  if (StartsWithIgnoringCase(text, "https://")) {
    url.https = true;
    text.remove_prefix(8);
  } else if (StartsWithIgnoringCase(text, "http://")) {
    url.https = false;
    text.remove_prefix(7);
  } else {
    return false;
  }
  const std::size_t authorityEnd = std::min(text.find_first_of("/?#"), text.size());
  std::string_view authority = text.substr(0, authorityEnd);
  std::string_view rest = text.substr(authorityEnd);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      if (port.empty()) return false;
    }
    for (char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty()) return false;
  }
  if (port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  url.host = AsciiLower(host);
  if (url.host.empty()) return false;
  if (!url.host.starts_with('[') &&
      !std::all_of(url.host.begin(), url.host.end(), IsHostNameCharacter)) {
    return false;
  }

  const std::size_t pathEnd = std::min(rest.find_first_of("?#"), rest.size());
  url.path = std::string(rest.substr(0, pathEnd));
  if (url.path.empty()) url.path = "/";
  return true;
}

// ---- Matching (RFC 6265, 5.1.3 and 5.1.4) ------------------------------------------------------

// True when cookies of `domain` go to `host`: the same name, or a domain that `host` ends in
// after a dot, for host names only.
bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return !domain.empty() && host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.' && !IsIpAddress(host);
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (!requestPath.starts_with(cookiePath)) return false;
  return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
         requestPath[cookiePath.size()] == '/';
}

// The path a cookie gets without a "path=" of its own: the URL's folder, without its last "/".
std::string DefaultPath(std::string_view urlPath) {
  const std::size_t lastSlash = urlPath.rfind('/');
  if (!urlPath.starts_with('/') || lastSlash == 0) return "/";
  return std::string(urlPath.substr(0, lastSlash));
}

// ---- Cookies from Set-Cookie data (RFC 6265, 5.2 and 5.3) ---------------------------------------

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool hostOnly = true;
  bool secure = false;
  bool httpOnly = false;
  std::optional<std::int64_t> expiry;  // Unix seconds; none for a session cookie
};

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return a + b;
}

// Digits with an optional leading "-", as Max-Age takes them; too large a number is clamped.
std::optional<std::int64_t> ParseMaxAge(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t seconds = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (seconds < std::numeric_limits<std::int64_t>::max() / 10) seconds = seconds * 10 + (c - '0');
  }
  return negative ? -seconds : seconds;
}

// True for a domain under which anybody may register names (RFC 6265, 5.3 step 5), by the
// system's copy of the Public Suffix List, or libpsl's own when there is none. Names the list
// does not hold count by its rule "*": a single unknown label is a suffix.
bool IsPublicSuffix(const std::string& domain) {
  static const psl_ctx_t* const list = []() -> const psl_ctx_t* {
    if (!Psl().ok) return nullptr;
    const psl_ctx_t* latest = Psl().latest(nullptr);
    return latest != nullptr ? latest : Psl().builtin();
  }();
  // Without any list, every domain cookie would have to go: keep the single-label rule below.
  if (list == nullptr) return false;
  return Psl().isPublicSuffix2(list, domain.c_str(), PSL_TYPE_ANY) != 0;
}

CookieStatus MakeCookie(const Url& url, std::string_view name, std::string_view data,
                        std::int64_t now, Cookie& cookie) {
  name = TrimSpaceAndTab(name);
  if (name.empty() || name.find_first_of("=;") != std::string_view::npos ||
      HasControlCharacter(name) || HasControlCharacter(data)) {
    return CookieStatus::kRejected;
  }
  const std::size_t valueEnd = std::min(data.find(';'), data.size());
  const std::string_view value = TrimSpaceAndTab(data.substr(0, valueEnd));
  if (name.size() + value.size() > kMaxNameAndValueBytes) return CookieStatus::kRejected;
  cookie.name = std::string(name);
  cookie.value = std::string(value);
  cookie.path = DefaultPath(url.path);

  std::optional<std::string> domain;
  std::optional<std::int64_t> maxAge;
  std::optional<std::int64_t> expires;
  std::string_view attributes = data.substr(valueEnd);
  while (!attributes.empty()) {
    attributes.remove_prefix(1);  // the ";"
    const std::size_t end = std::min(attributes.find(';'), attributes.size());
    const std::string_view attribute = attributes.substr(0, end);
    attributes.remove_prefix(end);
    const std::size_t equals = attribute.find('=');
    const std::string key = AsciiLower(TrimSpaceAndTab(attribute.substr(0, equals)));
    const std::string_view argument =
        equals == std::string_view::npos ? "" : TrimSpaceAndTab(attribute.substr(equals + 1));
    if (key == "expires") {
      if (auto date = ParseCookieDate(argument)) expires = date;
    } else if (key == "max-age") {
      if (auto seconds = ParseMaxAge(argument)) maxAge = seconds;
    } else if (key == "domain") {
      if (argument.empty()) continue;
      domain = AsciiLower(argument.starts_with('.') ? argument.substr(1) : argument);
    } else if (key == "path") {
      cookie.path = argument.starts_with('/') ? std::string(argument) : DefaultPath(url.path);
    } else if (key == "secure") {
      cookie.secure = true;
    } else if (key == "httponly") {
      cookie.httpOnly = true;
    }
  }

  if (maxAge) {
    // Zero or less means at once: any time that has passed will do.
    cookie.expiry =
        *maxAge <= 0 ? std::numeric_limits<std::int64_t>::min() : SaturatingAdd(now, *maxAge);
  } else if (expires) {
    cookie.expiry = *expires;
  }

  if (domain && !domain->empty() && IsPublicSuffix(*domain)) {
    // A public suffix ("com.cn", "github.io") is refused unless it is the host itself, which
    // then gets a host-only cookie.
    if (*domain != url.host) return CookieStatus::kRejected;
    domain.reset();
  }
  if (domain && !domain->empty()) {
    // A single label ("com") is refused unless it is the host itself, also where the list of
    // public suffixes does not know it.
    if (!DomainMatches(url.host, *domain)) return CookieStatus::kRejected;
    if (domain->find('.') == std::string::npos && *domain != url.host) {
      return CookieStatus::kRejected;
    }
    cookie.domain = *domain;
    cookie.hostOnly = false;
  } else {
    cookie.domain = url.host;
    cookie.hostOnly = true;
  }
  return CookieStatus::kOk;
}

// ---- Session keys -----------------------------------------------------------------------------

std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

std::string BootId() { return FirstLine("/proc/sys/kernel/random/boot_id"); }

// Field 22 of /proc/<pid>/stat: the process's start time after boot, in clock ticks; "" when the
// process does not exist.
std::string ProcessStartTime(const std::string& pid) {
  const std::string stat = FirstLine("/proc/" + pid + "/stat");
  // The command name (field 2) is in parentheses and may itself hold spaces and parentheses.
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return "";
  std::string_view fields = std::string_view(stat).substr(nameEnd + 1);
  for (int field = 3; field <= 22; ++field) {
    fields = fields.substr(std::min(fields.find_first_not_of(' '), fields.size()));
    const std::size_t end = std::min(fields.find(' '), fields.size());
    if (field == 22) return std::string(fields.substr(0, end));
    fields.remove_prefix(end);
  }
  return "";
}

bool IsDecimal(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// For a key of the form ProcessSessionKey gives: whether its process has ended. Keys of any
// other form, and every key when this machine's boot id cannot be read, count as running.
bool SessionHasEnded(std::string_view key, const std::string& bootId) {
  const std::size_t first = key.find('/');
  const std::size_t second = key.find('/', first == std::string_view::npos ? 0 : first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos || bootId.empty()) {
    return false;
  }
  const std::string_view pid = key.substr(first + 1, second - first - 1);
  const std::string_view start = key.substr(second + 1);
  if (!IsDecimal(pid) || !IsDecimal(start)) return false;
  if (key.substr(0, first) != bootId) return true;
  return ProcessStartTime(std::string(pid)) != start;
}

// ---- SQLite -----------------------------------------------------------------------------------

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) {
    ok_ = Sqlite().prepareV2(db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) ==
          SQLITE_OK;
  }
  ~Statement() { Sqlite().finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::string_view text) {
    // A null pointer would bind SQL NULL rather than "".
    const char* data = text.data() == nullptr ? "" : text.data();
    ok_ = ok_ && Sqlite().bindText(statement_, index, data, static_cast<int>(text.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  Statement& Bind(int index, std::int64_t number) {
    ok_ = ok_ && Sqlite().bindInt64(statement_, index, number) == SQLITE_OK;
    return *this;
  }
  Statement& BindNull(int index) {
    ok_ = ok_ && Sqlite().bindNull(statement_, index) == SQLITE_OK;
    return *this;
  }

  // True while there is a row; afterwards Ok() tells whether the statement ran to its end.
  bool NextRow() {
    if (!ok_) return false;
    const int result = Sqlite().step(statement_);
    if (result == SQLITE_ROW) return true;
    ok_ = result == SQLITE_DONE;
    return false;
  }
  // Runs a statement that returns no rows.
  bool Run() {
    while (NextRow()) {
    }
    return ok_;
  }
  bool Ok() const { return ok_; }

  std::string Text(int column) {
    const auto* data = static_cast<const char*>(Sqlite().columnBlob(statement_, column));
    return data == nullptr ? std::string()
                           : std::string(data, Sqlite().columnBytes(statement_, column));
  }
  std::int64_t Number(int column) { return Sqlite().columnInt64(statement_, column); }
  bool IsNull(int column) { return Sqlite().columnType(statement_, column) == SQLITE_NULL; }

 private:
  sqlite3_stmt* statement_ = nullptr;
  bool ok_ = false;
};

bool Execute(sqlite3* db, const char* sql) {
  return Sqlite().exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A write transaction: BEGIN IMMEDIATE takes the write lock at once (waiting up to the busy
// time-out for another writer), so a transaction never has to give up half-way for a lock.
// Rolled back unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db), open_(Execute(db, "BEGIN IMMEDIATE")) {}
  ~WriteTransaction() {
    if (open_) Execute(db_, "ROLLBACK");
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  bool Began() const { return open_; }
  bool Commit() {
    if (!open_ || !Execute(db_, "COMMIT")) return false;
    open_ = false;
    return true;
  }

 private:
  sqlite3* db_;
  bool open_;
};

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS cookies (
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  domain TEXT NOT NULL,
  path TEXT NOT NULL,
  host_only INTEGER NOT NULL,
  secure INTEGER NOT NULL,
  http_only INTEGER NOT NULL,
  expiry INTEGER,
  session TEXT NOT NULL,
  created INTEGER NOT NULL,
  PRIMARY KEY (name, domain, path, session)
);
CREATE INDEX IF NOT EXISTS cookies_by_domain ON cookies (domain);
)sql";
// expiry: Unix seconds, NULL for a session cookie. session: "" for a persistent cookie, else the
// key of the process that set it. created: microseconds since 1970, kept when the cookie is set
// again; it orders cookies of equal path length in a read.

std::int64_t NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Makes the folders above `path` that are missing, with mode 0700.
bool MakeParentFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Makes the database file with mode 0600 before SQLite opens it (SQLite would make it 0644), or
// brings an existing file to 0600. SQLite gives its -wal and -shm files the same mode.
//
// An existing file is never opened here: closing a descriptor of a file drops every POSIX lock
// this process holds on it, those of SQLite connections already open on it included. A new file
// is made and closed under a lock that every opening takes, so no connection can be on it yet.
bool PrepareDatabaseFile(const std::string& path) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return close(fd) == 0;
  if (errno != EEXIST) return false;
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return (status.st_mode & 07777) == 0600 || chmod(path.c_str(), 0600) == 0;
}

class SqliteCookieStore final : public CookieStore {
 public:
  SqliteCookieStore(sqlite3* db, std::string sessionKey)
      : db_(db), sessionKey_(std::move(sessionKey)) {}
  ~SqliteCookieStore() override { Sqlite().closeV2(db_); }
  SqliteCookieStore(const SqliteCookieStore&) = delete;
  SqliteCookieStore& operator=(const SqliteCookieStore&) = delete;

  // Creates the table when missing and deletes what no process can see any more: expired
  // cookies and the session cookies of processes that have ended.
  bool Prepare() {
    Sqlite().busyTimeout(db_, kBusyTimeoutMs);
    if (!UseWriteAheadLog() || !Execute(db_, "PRAGMA synchronous=NORMAL")) return false;
    WriteTransaction transaction(db_);
    if (!transaction.Began()) return false;
    std::int64_t version = 0;
    {
      Statement query(db_, "PRAGMA user_version");
      if (!query.NextRow()) return false;
      version = query.Number(0);
    }
    // A newer program's layout is left alone.
    if (version > kSchemaVersion) return false;
    if (version < kSchemaVersion) {
      const std::string setVersion = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
      if (!Execute(db_, kSchema) || !Execute(db_, setVersion.c_str())) return false;
    }

    const std::string bootId = BootId();
    std::vector<std::string> ended;
    {
      Statement sessions(db_, "SELECT DISTINCT session FROM cookies WHERE session != ''");
      while (sessions.NextRow()) {
        std::string key = sessions.Text(0);
        if (SessionHasEnded(key, bootId)) ended.push_back(std::move(key));
      }
      if (!sessions.Ok()) return false;
    }
    for (const std::string& key : ended) {
      if (!Statement(db_, "DELETE FROM cookies WHERE session = ?1").Bind(1, key).Run()) {
        return false;
      }
    }
    Statement expired(db_, "DELETE FROM cookies WHERE expiry IS NOT NULL AND expiry <= ?1");
    if (!expired.Bind(1, NowSeconds()).Run()) return false;
    return transaction.Commit();
  }

  // Switching a new database to WAL needs it to itself for a moment, and SQLite answers "busy"
  // at once rather than waiting when another process holds it: so this waits here, up to the
  // busy time-out. A database already in WAL mode answers at once.
  bool UseWriteAheadLog() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
      Statement mode(db_, "PRAGMA journal_mode=WAL");
      if (mode.NextRow()) return true;
      if (Sqlite().errcode(db_) != SQLITE_BUSY || std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  CookieStatus ReadCookies(std::string_view urlText, bool includeHttpOnly, Text& cookies) override {
    Url url;
    if (!ParseUrl(urlText, url)) return CookieStatus::kInvalidUrl;

    // The domains whose cookies may go to the host: the host and, for a host name, every
    // domain it ends in after a dot.
    std::vector<std::string_view> domains = {url.host};
    if (!IsIpAddress(url.host)) {
      for (std::size_t dot = url.host.find('.'); dot != std::string::npos;
           dot = url.host.find('.', dot + 1)) {
        if (dot + 1 < url.host.size()) {
          domains.push_back(std::string_view(url.host).substr(dot + 1));
        }
      }
    }
    std::string sql =
        "SELECT name, value, domain, path, host_only, secure, http_only, created, rowid "
        "FROM cookies WHERE (session = '' OR session = ?1) "
        "AND (expiry IS NULL OR expiry > ?2) AND domain IN (";
    for (std::size_t i = 0; i < domains.size(); ++i) sql += i == 0 ? "?" : ", ?";
    sql += ")";

    struct Found {
      std::string name, value, path;
      std::int64_t created, row;
    };
    std::vector<Found> found;
    {
      std::lock_guard lock(mutex_);
      Statement select(db_, sql);
      select.Bind(1, sessionKey_).Bind(2, NowSeconds());
      for (std::size_t i = 0; i < domains.size(); ++i) {
        select.Bind(static_cast<int>(i) + 3, domains[i]);
      }
      while (select.NextRow()) {
        const bool hostOnly = select.Number(4) != 0;
        const bool secure = select.Number(5) != 0;
        const bool httpOnly = select.Number(6) != 0;
        std::string path = select.Text(3);
        if (hostOnly && select.Text(2) != url.host) continue;
        if (secure && !url.https) continue;
        if (httpOnly && !includeHttpOnly) continue;
        if (!PathMatches(url.path, path)) continue;
        found.push_back(
            {select.Text(0), select.Text(1), std::move(path), select.Number(7), select.Number(8)});
      }
      if (!select.Ok()) return CookieStatus::kStorageFailed;
    }

    // Longer paths first; of equal length, the cookie set first goes first.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
      if (a.created != b.created) return a.created < b.created;
      return a.row < b.row;
    });
    Text text;
    for (const Found& cookie : found) {
      if (!text.empty()) text += "; ";
      text += cookie.name;
      text += '=';
      text += cookie.value;
    }
    cookies = std::move(text);
    return CookieStatus::kOk;
  }

  CookieStatus SetCookie(std::string_view urlText, std::string_view name,
                         std::string_view data) override {
    Url url;
    if (!ParseUrl(urlText, url)) return CookieStatus::kInvalidUrl;
    const std::int64_t now = NowSeconds();
    Cookie cookie;
    if (const CookieStatus status = MakeCookie(url, name, data, now, cookie);
        status != CookieStatus::kOk) {
      return status;
    }

    std::lock_guard lock(mutex_);
    WriteTransaction transaction(db_);
    if (!transaction.Began()) return CookieStatus::kStorageFailed;

    // The cookie it replaces, as this process sees it, passes on its creation time.
    std::int64_t created = NowMicroseconds();
    {
      Statement old(db_,
                    "SELECT min(created) FROM cookies WHERE name = ?1 AND domain = ?2 AND "
                    "path = ?3 AND (session = '' OR session = ?4)");
      old.Bind(1, cookie.name).Bind(2, cookie.domain).Bind(3, cookie.path).Bind(4, sessionKey_);
      if (!old.NextRow()) return CookieStatus::kStorageFailed;
      if (!old.IsNull(0)) created = old.Number(0);
    }

    // With an expiry the cookie replaces every process's; a session cookie replaces the
    // persistent one and this process's own.
    Statement remove(db_,
                     "DELETE FROM cookies WHERE name = ?1 AND domain = ?2 AND path = ?3 AND "
                     "(?4 OR session = '' OR session = ?5)");
    remove.Bind(1, cookie.name)
        .Bind(2, cookie.domain)
        .Bind(3, cookie.path)
        .Bind(4, std::int64_t{cookie.expiry.has_value()})
        .Bind(5, sessionKey_);
    if (!remove.Run()) return CookieStatus::kStorageFailed;

    if (!cookie.expiry || *cookie.expiry > now) {
      Statement insert(db_,
                       "INSERT INTO cookies (name, value, domain, path, host_only, secure, "
                       "http_only, expiry, session, created) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
      insert.Bind(1, cookie.name)
          .Bind(2, cookie.value)
          .Bind(3, cookie.domain)
          .Bind(4, cookie.path)
          .Bind(5, std::int64_t{cookie.hostOnly})
          .Bind(6, std::int64_t{cookie.secure})
          .Bind(7, std::int64_t{cookie.httpOnly});
      if (cookie.expiry) {
        insert.Bind(8, *cookie.expiry).Bind(9, std::string_view());
      } else {
        insert.BindNull(8).Bind(9, sessionKey_);
      }
      insert.Bind(10, created);
      if (!insert.Run()) return CookieStatus::kStorageFailed;
    }
    return transaction.Commit() ? CookieStatus::kOk : CookieStatus::kStorageFailed;
  }

 private:
  std::mutex mutex_;  // one statement or transaction at a time on the connection
  sqlite3* db_;
  const std::string sessionKey_;
};

}  // namespace

CookieStatus OpenCookieStore(const CookieStoreOptions& options,
                             std::unique_ptr<CookieStore>& store) {
  if (options.path.empty() || !MakeParentFolders(options.path) ||
      !PrepareDatabaseFile(options.path)) {
    return CookieStatus::kStorageFailed;
  }
  if (!Sqlite().ok) return CookieStatus::kStorageFailed;
  sqlite3* db = nullptr;
  if (Sqlite().openV2(options.path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    Sqlite().closeV2(db);
    return CookieStatus::kStorageFailed;
  }
  auto opened = std::make_unique<SqliteCookieStore>(
      db, options.sessionKey.empty() ? ProcessSessionKey() : options.sessionKey);
  if (!opened->Prepare()) return CookieStatus::kStorageFailed;
  store = std::move(opened);
  return CookieStatus::kOk;
}

std::string DefaultCookieStorePath() {
  std::string dataFolder;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    dataFolder = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string homeFolder = home != nullptr ? home : "";
    if (homeFolder.empty()) {
      if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir) {
        homeFolder = account->pw_dir;
      }
    }
    if (homeFolder.empty()) return "";
    dataFolder = homeFolder + "/.local/share";
  }
  return dataFolder + "/quillorn/" + std::string(kFileName);
}

CookieStore* UserCookieStore() {
  static std::mutex mutex;
  static CookieStore* store = nullptr;
  std::lock_guard lock(mutex);
  if (store == nullptr) {
    std::unique_ptr<CookieStore> opened;
    if (OpenCookieStore({DefaultCookieStorePath(), ""}, opened) == CookieStatus::kOk) {
      store = opened.release();
    }
  }
  return store;
}

std::string ProcessSessionKey() {
  const std::string pid = std::to_string(getpid());
  const std::string bootId = BootId();
  const std::string start = ProcessStartTime(pid);
  if (!bootId.empty() && !start.empty()) return bootId + "/" + pid + "/" + start;
  // Without /proc the key cannot be checked later; a random one at least stays apart from
  // every other process's, and is never taken for one that has ended.
  static const std::string random = [] {
    std::random_device device;
    return std::to_string(device()) + std::to_string(device());
  }();
  return "process-" + pid + "-" + random;
}

}  // namespace quillorn
