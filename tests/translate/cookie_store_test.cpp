/*
 * Tests CookieStore against a new database in a temporary folder. The tests cover which requests
 * get which cookies by host, domain, path and scheme; what SetCookie refuses; the order of a read;
 * expiry; HttpOnly; and how session keys separate session cookies. Most tests go through the
 * fixture's Open and Read. The last two start the program named by COOKIE_STORE_WRITER as a second
 * process over pipes, to check concurrent writes and that another process's session cookies stay
 * apart and are cleared once it has ended.
 */
#include "translate/cookie_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "text/operations.h"

// The current environment, passed to posix_spawn so the writer inherits this process's variables.
extern char** environ;

namespace quillorn {
namespace {

using quillorn::testing::TempFolder;
using quillorn::testing::WaitUntil;

class CookieStoreTest : public ::testing::Test {
 protected:
  // Every path here lies inside the folder, so a folder that could not be made stops the test at
  // once.
  void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }

  // The database lies two folders down, which the store has to make.
  std::string DatabasePath() const { return folder_.Path() + "/data/quillorn/cookies.sqlite"; }

  // Opens a store on the fixture's database with the given session key, which decides the session
  // cookies the store sees. A failed status is reported as a test failure, and callers assert the
  // pointer.
  std::unique_ptr<CookieStore> Open(const std::string& sessionKey = "test-run-1") {
    std::unique_ptr<CookieStore> store;
    EXPECT_EQ(OpenCookieStore({DatabasePath(), sessionKey}, store), CookieStatus::kOk);
    return store;
  }

  static Text Read(CookieStore& store, std::string_view url, bool includeHttpOnly = true) {
    // Starts as "untouched", so a ReadCookies call that leaves the text alone shows up in the
    // comparison. On success the result has the form "a=1; b=2".
    Text cookies = "untouched";
    EXPECT_EQ(store.ReadCookies(url, includeHttpOnly, cookies), CookieStatus::kOk) << url;
    return cookies;
  }

  TempFolder folder_;
};

bool HasItem(std::string_view cookies, std::string_view item) {
  // Matches whole items only: "a=v" is not found in "xa=v; b=1".
  for (const Text& piece : Split(cookies, "; ")) {
    if (piece == item) return true;
  }
  return false;
}

TEST_F(CookieStoreTest, DomainPathAndSchemeDecideWhereACookieGoes) {
  struct Case {
    std::string_view setUrl, data, readUrl;
    bool sent;
  };
  const Case cases[] = {
      // Host-only: exactly the host that set it, whatever the port.
      {"http://a.b.c/", "v", "http://a.b.c", true},
      {"http://A.B.C:8080/", "v", "http://a.b.c/", true},
      {"http://a.b.c/", "v", "http://x.a.b.c/", false},
      {"http://a.b.c/", "v", "http://b.c/", false},
      // Domain cookies: the domain and the hosts below it.
      {"http://a.b.c/", "v; domain=b.c", "http://b.c/", true},
      {"http://a.b.c/", "v; domain=b.c", "http://x.y.b.c/", true},
      {"http://a.b.c/", "v; Domain=.B.C", "http://x.b.c/", true},
      {"http://a.b.c/", "v; domain=b.c", "http://xb.c/", false},
      {"http://a.b.c/", "v; domain=b.c", "http://c/", false},
      {"http://a.b.c/", "v; domain=a.b.c", "http://x.a.b.c/", true},
      {"http://a.b.c/", "v; domain=", "http://x.a.b.c/", false},  // ignored: host-only
      {"http://10.1.2.3/", "v", "http://10.1.2.3/", true},
      // Paths: the cookie's path and the paths below it.
      {"http://a.b.c/", "v; path=/docs", "http://a.b.c/docs", true},
      {"http://a.b.c/", "v; path=/docs", "http://a.b.c/docs/x?y=1", true},
      {"http://a.b.c/", "v; path=/docs", "http://a.b.c/docsx", false},
      {"http://a.b.c/", "v; path=/docs", "http://a.b.c/", false},
      {"http://a.b.c/", "v; path=/docs/", "http://a.b.c/docs", false},
      {"http://a.b.c/", "v; path=/docs/", "http://a.b.c/docs/x", true},
      {"http://a.b.c/", "v; path=/docs", "http://a.b.c/docs?q=/x#/y", true},
      // Without a path (or with one not beginning with "/"), the folder of the URL.
      {"http://a.b.c/docs/page", "v", "http://a.b.c/docs/other", true},
      {"http://a.b.c/docs/page", "v", "http://a.b.c/", false},
      {"http://a.b.c/docs/page", "v; path=docs", "http://a.b.c/docs", true},
      {"http://a.b.c/page", "v", "http://a.b.c/other/x", true},
      // Secure cookies only over https.
      {"https://a.b.c/", "v; secure", "https://a.b.c/", true},
      {"https://a.b.c/", "v; Secure", "http://a.b.c/", false},
      {"http://a.b.c/", "v", "HTTPS://a.b.c/", true},
  };
  // One store serves every case, so cookies pile up; the per-case names c0, c1 and so on keep each
  // check on its own cookie.
  auto store = Open();
  ASSERT_TRUE(store);
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "c" + std::to_string(index++);
    SCOPED_TRACE(::testing::Message() << name << ": set at " << c.setUrl << " with \"" << c.data
                                      << "\", read at " << c.readUrl);
    ASSERT_EQ(store->SetCookie(c.setUrl, name, c.data), CookieStatus::kOk);
    // For example, c2 is set host-only at a.b.c, so a read at x.a.b.c does not carry c2=v and the
    // expectation is false.
    EXPECT_EQ(HasItem(Read(*store, c.readUrl), name + "=v"), c.sent);
  }
}

TEST_F(CookieStoreTest, RefusesBadUrlsNamesAndForeignDomains) {
  struct Case {
    std::string_view url, name, data;
    CookieStatus expected;
  };
  // Data of 4095 bytes is accepted and 4096 refused; the two cases below check that boundary.
  const std::string longest(4095, 'x');
  const std::string tooLong(4096, 'x');
  const Case cases[] = {
      {"http://a.b.c/", "a", "v; domain=x.com", CookieStatus::kRejected},
      {"http://a.com/", "a", "v; domain=com", CookieStatus::kRejected},
      {"http://a.b.c/", "a", "v; domain=xa.b.c", CookieStatus::kRejected},
      {"http://10.1.2.3/", "a", "v; domain=2.3", CookieStatus::kRejected},
      {"http://localhost:8080/", "a", "v; domain=localhost", CookieStatus::kOk},
      {"http://a.b.c/", "", "v", CookieStatus::kRejected},
      {"http://a.b.c/", "  ", "v", CookieStatus::kRejected},
      {"http://a.b.c/", "a=b", "v", CookieStatus::kRejected},
      {"http://a.b.c/", "a;b", "v", CookieStatus::kRejected},
      {"http://a.b.c/", "a\nb", "v", CookieStatus::kRejected},
      {"http://a.b.c/", "a", "v\r\nSet-Cookie: x=1", CookieStatus::kRejected},
      {"http://a.b.c/", "a", std::string_view("v\0w", 3), CookieStatus::kRejected},
      {"http://a.b.c/", "a", longest, CookieStatus::kOk},
      {"http://a.b.c/", "a", tooLong, CookieStatus::kRejected},
      {"http://[::1]:8080/", "a", "v", CookieStatus::kOk},
      {"ftp://a.b.c/", "a", "v", CookieStatus::kInvalidUrl},
      {"a.b.c", "a", "v", CookieStatus::kInvalidUrl},
      {"http://", "a", "v", CookieStatus::kInvalidUrl},
      {"http://a b/", "a", "v", CookieStatus::kInvalidUrl},
      {"http://a.b.c:/", "a", "v", CookieStatus::kInvalidUrl},
      {"http://a.b.c:80x/", "a", "v", CookieStatus::kInvalidUrl},
      {"http://https://a.b.c", "a", "v", CookieStatus::kInvalidUrl},
  };
  auto store = Open();
  ASSERT_TRUE(store);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.url << " " << c.name << " \"" << c.data.substr(0, 40) << "\"");
    EXPECT_EQ(store->SetCookie(c.url, c.name, c.data), c.expected);
  }
  Text cookies = "untouched";
  // A URL with an unsupported scheme fails before the output is written, as the next line checks.
  EXPECT_EQ(store->ReadCookies("mailto:x@a.b.c", true, cookies), CookieStatus::kInvalidUrl);
  EXPECT_EQ(cookies, "untouched");
  // Nothing refused was stored.
  EXPECT_EQ(Read(*store, "http://a.b.c/"), "a=" + longest);
  EXPECT_EQ(Read(*store, "http://x.com/"), "");
  EXPECT_EQ(Read(*store, "http://10.1.2.3/"), "");
}

// A domain under which anybody may register names is refused, unless it is the host itself,
// which then gets a host-only cookie.
TEST_F(CookieStoreTest, PublicSuffixesAreNoCookieDomains) {
  struct Case {
    std::string_view setUrl, data;
    CookieStatus status;
    std::string_view readUrl;
    bool sent;
  };
  const Case cases[] = {
      {"http://www.example.com.cn/", "v; domain=com.cn", CookieStatus::kRejected,
       "http://other.com.cn/", false},
      {"http://a.example.co.uk/", "v; domain=.co.uk", CookieStatus::kRejected, "http://b.co.uk/",
       false},
      {"http://me.github.io/", "v; domain=github.io", CookieStatus::kRejected,
       "http://you.github.io/", false},
      {"http://x.foo.ck/", "v; domain=foo.ck", CookieStatus::kRejected, "http://y.foo.ck/", false},
      // The host itself: host-only.
      {"http://com.cn/", "v; domain=com.cn", CookieStatus::kOk, "http://com.cn/", true},
      {"http://com.cn/", "v; domain=com.cn", CookieStatus::kOk, "http://x.com.cn/", false},
      // Below a suffix, and the list's exceptions, as before.
      {"http://www.example.com.cn/", "v; domain=example.com.cn", CookieStatus::kOk,
       "http://x.example.com.cn/", true},
      {"http://www.ck/", "v; domain=www.ck", CookieStatus::kOk, "http://a.www.ck/", true},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string name = "c" + std::to_string(index++);
    SCOPED_TRACE(::testing::Message() << name << ": set at " << c.setUrl << " with \"" << c.data
                                      << "\", read at " << c.readUrl);
    // Each case opens the store afresh on the same database; names stay distinct because earlier
    // cookies remain.
    auto store = Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->SetCookie(c.setUrl, name, c.data), c.status);
    EXPECT_EQ(HasItem(Read(*store, c.readUrl), name + "=v"), c.sent);
  }
}

TEST_F(CookieStoreTest, ReadsLongerPathsFirstAndKeepsAReplacedCookiesPlace) {
  auto store = Open();
  ASSERT_TRUE(store);
  // Spaces around the value are dropped, so a reads back as a=1.
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "a", " 1 ; path=/"), CookieStatus::kOk);
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "b", "2; domain=b.c; path=/"), CookieStatus::kOk);
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "c", "3; path=/docs"), CookieStatus::kOk);
  // c has the longer path /docs and comes first; a and b share path / and follow in the order they
  // were set.
  EXPECT_EQ(Read(*store, "http://a.b.c/docs/x"), "c=3; a=1; b=2");
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "a", "one=1"), CookieStatus::kOk);
  // A value may contain "=", and the replaced a keeps its place ahead of b.
  EXPECT_EQ(Read(*store, "http://a.b.c/docs/x"), "c=3; a=one=1; b=2");
  // The same name on another domain or path is another cookie.
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "a", "4; domain=b.c"), CookieStatus::kOk);
  // At / the /docs cookie is not sent, and the domain cookie a, set last, comes after b.
  EXPECT_EQ(Read(*store, "http://a.b.c/"), "a=one=1; b=2; a=4");
}

TEST_F(CookieStoreTest, AnExpiryInThePastRemovesTheCookie) {
  struct Case {
    std::string_view data;
    bool kept;
  };
  const Case cases[] = {
      {"deleted; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/;", false},
      {"deleted; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/; domain=a.b.c", false},
      {"x; max-age=0", false},
      {"x; max-age=-1", false},
      {"x; expires=Wed, 21 Oct 2065 07:28:00 GMT", true},
      {"x; expires=Fri, 1-Jan-1999 1:1:1 GMT; max-age=3600", true},  // max-age wins
      {"x; max-age=3600; expires=Fri, 1-Jan-1999 1:1:1 GMT", true},
      {"x; expires=no date at all", true},  // ignored: a session cookie
      // Dates read by the cookie RFC's own algorithm.
      {"x; expires=Thu, 10th Apr 1999 16:33:12 GMT", false},
      {"x; expires=Thu, 10 Apr 1999 16:33:12.5 GMT", false},
      {"x; expires=31 Apr 1999 00:00:00", true},  // no such day: a session cookie
      {"x; max-age=12a", true},
      {"x; max-age=99999999999999999999999", true},
  };
  auto store = Open();
  ASSERT_TRUE(store);
  // Each round first sets a persistent a and an HttpOnly keep, then applies the case's data to a;
  // keep shows that only a was touched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ASSERT_EQ(store->SetCookie("http://a.b.c/", "a", "1; max-age=3600"), CookieStatus::kOk);
    ASSERT_EQ(store->SetCookie("http://a.b.c/", "keep", "1; HttpOnly"), CookieStatus::kOk);
    ASSERT_EQ(store->SetCookie("http://a.b.c/", "a", c.data), CookieStatus::kOk);
    EXPECT_TRUE(HasItem(Read(*store, "http://a.b.c/"), "keep=1"));
    // Searching for "a=" is enough because no other name read here contains it.
    EXPECT_EQ(Read(*store, "http://a.b.c/").find("a=") != std::string::npos, c.kept);
  }
  // Removing a cookie that is not there is no failure; neither is removing an HttpOnly one.
  EXPECT_EQ(store->SetCookie("http://a.b.c/", "none", "deleted; max-age=0"), CookieStatus::kOk);
  // HttpOnly does not stop SetCookie from deleting the cookie, so only the last round's a=x is
  // left.
  EXPECT_EQ(store->SetCookie("http://a.b.c/", "keep", "deleted; max-age=0"), CookieStatus::kOk);
  EXPECT_EQ(Read(*store, "http://a.b.c/"), "a=x");
}

TEST_F(CookieStoreTest, ACookieGoesWhenItsTimeIsUp) {
  auto store = Open();
  ASSERT_TRUE(store);
  // max-age=1 runs out after a second; the wait allows 5 seconds before the test fails.
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "brief", "1; max-age=1"), CookieStatus::kOk);
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "long", "1; max-age=3600"), CookieStatus::kOk);
  EXPECT_TRUE(WaitUntil([&] { return Read(*store, "http://a.b.c/") == "long=1"; },
                        std::chrono::seconds(5)));
}

TEST_F(CookieStoreTest, HttpOnlyCookiesAreReadOnlyWhenAskedFor) {
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "plain", "1"), CookieStatus::kOk);
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "hidden", "2; path=/; HttpOnly"), CookieStatus::kOk);
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "shared", "3; domain=b.c; httponly"),
            CookieStatus::kOk);
  // Without includeHttpOnly both HttpOnly cookies are left out, host-only or domain, whatever the
  // attribute's letter case.
  EXPECT_EQ(Read(*store, "http://a.b.c/", false), "plain=1");
  EXPECT_EQ(Read(*store, "http://a.b.c/", true), "plain=1; hidden=2; shared=3");
  // Set again without the attribute, it is an ordinary cookie.
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "hidden", "4"), CookieStatus::kOk);
  // hidden keeps its place after plain.
  EXPECT_EQ(Read(*store, "http://a.b.c/", false), "plain=1; hidden=4");
}

TEST_F(CookieStoreTest, PersistentCookiesOutliveTheStoreSessionCookiesTheRun) {
  {
    auto store = Open("test-run-1");
    ASSERT_TRUE(store);
    ASSERT_EQ(store->SetCookie("http://a.b.c/", "kept", "1; max-age=3600"), CookieStatus::kOk);
    ASSERT_EQ(store->SetCookie("http://a.b.c/", "session", "2"), CookieStatus::kOk);
    ASSERT_EQ(store->SetCookie("http://a.b.c/", "gone", "3; max-age=3600"), CookieStatus::kOk);
    // A max-age of 0 removes gone, so no later read shows it.
    ASSERT_EQ(store->SetCookie("http://a.b.c/", "gone", "deleted; max-age=0"), CookieStatus::kOk);
  }
  {
    // The same run opens the store again: its session cookies are still there.
    auto store = Open("test-run-1");
    ASSERT_TRUE(store);
    EXPECT_EQ(Read(*store, "http://a.b.c/"), "kept=1; session=2");
  }
  auto store = Open("test-run-2");
  ASSERT_TRUE(store);
  // A different session key hides run 1's session cookie but not the persistent one.
  EXPECT_EQ(Read(*store, "http://a.b.c/"), "kept=1");
  // A session cookie of this run does not disturb the other run's, and a persistent one takes
  // the place of both.
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "session", "mine"), CookieStatus::kOk);
  // Reads through a temporary store opened with run 1's key, destroyed at the end of the
  // statement.
  EXPECT_EQ(Read(*Open("test-run-1"), "http://a.b.c/"), "kept=1; session=2");
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "session", "all; max-age=60"), CookieStatus::kOk);
  // The persistent cookie replaced run 1's session cookie as well as run 2's.
  EXPECT_EQ(Read(*Open("test-run-1"), "http://a.b.c/"), "kept=1; session=all");
  EXPECT_EQ(Read(*store, "http://a.b.c/"), "kept=1; session=all");
}

mode_t ModeOf(const std::string& path) {
  struct stat status;
  // Keeps the permission bits only, masked by 07777; returns 0 when stat fails, so a missing file
  // fails the comparison.
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(CookieStoreTest, OnlyTheUserMayReadTheDatabase) {
  const mode_t oldMask = umask(0);  // the modes must not rely on the user's umask
  auto store = Open();
  umask(oldMask);
  ASSERT_TRUE(store);
  ASSERT_EQ(store->SetCookie("http://a.b.c/", "a", "1; max-age=60"), CookieStatus::kOk);
  EXPECT_EQ(ModeOf(DatabasePath()), 0600);
  // The database's -wal file beside it must be closed to others as well.
  EXPECT_EQ(ModeOf(DatabasePath() + "-wal"), 0600);
  EXPECT_EQ(ModeOf(folder_.Path() + "/data/quillorn"), 0700);
  store.reset();

  // A file that others could read is closed to them when the store opens it.
  ASSERT_EQ(chmod(DatabasePath().c_str(), 0644), 0);
  store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(ModeOf(DatabasePath()), 0600);
  EXPECT_EQ(Read(*store, "http://a.b.c/"), "a=1");
}

TEST_F(CookieStoreTest, OpeningFailsOnWhatIsNoDatabase) {
  std::unique_ptr<CookieStore> store;
  const std::string notADatabase = folder_.Path() + "/text";
  // The file is not empty, so it cannot pass for a new, empty database.
  std::ofstream(notADatabase) << std::string(4096, 'x');
  EXPECT_EQ(OpenCookieStore({notADatabase, ""}, store), CookieStatus::kStorageFailed);
  // The parent of this path is a regular file, so the folder above the database cannot be made.
  EXPECT_EQ(OpenCookieStore({notADatabase + "/cookies.sqlite", ""}, store),
            CookieStatus::kStorageFailed);
  EXPECT_EQ(OpenCookieStore({folder_.Path(), ""}, store), CookieStatus::kStorageFailed);
  EXPECT_EQ(OpenCookieStore({"", ""}, store), CookieStatus::kStorageFailed);
  // None of the four failures hands out a store.
  EXPECT_FALSE(store);
}

class ScopedEnvironment {
 public:
  // A null value unsets the variable for the object's lifetime. Any old value is copied so the
  // destructor can put it back.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnvironment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Kept as a pointer, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultCookieStorePathTest, UserDataFolder) {
  struct Case {
    const char *xdgDataHome, *home;
    std::string_view expected;
  };
  const Case cases[] = {
      {"/data/ann", "/home/ann", "/data/ann/quillorn/cookies.sqlite"},
      {nullptr, "/home/ann", "/home/ann/.local/share/quillorn/cookies.sqlite"},
      {"", "/home/ann", "/home/ann/.local/share/quillorn/cookies.sqlite"},
      {"relative/data", "/home/ann", "/home/ann/.local/share/quillorn/cookies.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdgDataHome ? c.xdgDataHome : "(unset)");
    ScopedEnvironment xdg("XDG_DATA_HOME", c.xdgDataHome);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(DefaultCookieStorePath(), c.expected);
  }
}

// ---- Two processes ------------------------------------------------------------------------------

// A run of the writer program whose standard input and output are pipes held here.
class Writer {
 public:
  // Runs the writer with the given arguments, with the program path prepended as argv[0]. If a
  // pipe fails, pid_ stays -1 and Started() is false.
  explicit Writer(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), COOKIE_STORE_WRITER);
    int input[2], output[2];
    // O_CLOEXEC keeps the original pipe ends out of the child. The dup2 copies on its standard
    // input and output do not carry the flag, so those survive the exec.
    if (pipe2(input, O_CLOEXEC) != 0) return;
    if (pipe2(output, O_CLOEXEC) != 0) {
      close(input[0]);
      close(input[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here, so EndInput gives the child end of file, and the output
    // pipe ends when the child exits.
    close(input[0]);
    close(output[1]);
    input_ = input[1];
    output_ = output[0];
  }
  ~Writer() {
    // Closing input first lets a writer that waits for end of file finish. A child that
    // WaitForExit did not reap is killed and then reaped, so no zombie is left.
    EndInput();
    if (output_ >= 0) close(output_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Started() const { return pid_ > 0; }
  void EndInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  // The next line of its output, without the line break; nullopt when none comes in time.
  std::optional<std::string> ReadLine(
      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Buffered lines are returned first. If "ab\ncd\n" arrives in one read, this call returns
      // "ab" and the next returns "cd" without reading.
      if (const std::size_t end = buffered_.find('\n'); end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd readable = {output_, POLLIN, 0};
      // The remaining time is recomputed on every pass, so several short reads still share one
      // deadline.
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char chunk[256];
      const ssize_t got = read(output_, chunk, sizeof chunk);
      // A result of 0 means the child closed its output: end of file.
      if (got <= 0) return std::nullopt;
      buffered_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Its exit status once it has ended, -1 when it does not end in time.
  int WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    int status = 0;
    // Polls without blocking so the timeout can end the wait; exited_ then tells the destructor
    // that the child is already reaped.
    if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout)) return -1;
    exited_ = true;
    // A child ended by a signal counts as -1, the same as a timeout.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool exited_ = false;
  std::string buffered_;
};

TEST_F(CookieStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 300;
  // Both open the new database at the same moment, then wait for the end of their input, so
  // that their writes overlap.
  Writer first({DatabasePath(), "write", "first", std::to_string(kEach)});
  Writer second({DatabasePath(), "write", "second", std::to_string(kEach)});
  ASSERT_TRUE(first.Started() && second.Started());
  first.EndInput();
  second.EndInput();
  EXPECT_EQ(first.WaitForExit(), 0);
  EXPECT_EQ(second.WaitForExit(), 0);

  auto store = Open();
  ASSERT_TRUE(store);
  std::set<Text> names;
  // Items are collected in a set, so a lost or duplicated write leaves fewer than 2 × 300 = 600
  // names.
  for (const Text& item : Split(Read(*store, "http://race.test/"), "; ")) names.insert(item);
  EXPECT_EQ(names.size(), 2u * kEach);
  for (int i = 0; i < kEach; ++i) {
    // Each writer's cookie names are its label followed by 0 to 299, each with the value v.
    EXPECT_TRUE(names.contains("first" + std::to_string(i) + "=v")) << i;
    EXPECT_TRUE(names.contains("second" + std::to_string(i) + "=v")) << i;
  }
}

TEST_F(CookieStoreTest, SessionCookiesLiveAsLongAsTheirProcess) {
  auto store = Open("");  // this process's own key
  ASSERT_TRUE(store);
  ASSERT_EQ(store->SetCookie("http://session.test/", "p", "1; max-age=3600"), CookieStatus::kOk);
  ASSERT_EQ(store->SetCookie("http://session.test/", "mine", "1"), CookieStatus::kOk);

  Writer other({DatabasePath(), "session"});
  ASSERT_TRUE(other.Started());
  const std::optional<std::string> otherKey = other.ReadLine();
  ASSERT_TRUE(otherKey);
  // The other process prints its key as its first line, and that key must differ from this
  // process's ProcessSessionKey().
  EXPECT_NE(*otherKey, ProcessSessionKey());
  // Each process sees its own session cookies only; opening the store while the other process
  // runs keeps its session cookies.
  EXPECT_EQ(Read(*Open(""), "http://session.test/"), "p=1; mine=1");
  other.EndInput();
  // The other process read p and its own session cookie s, but not mine.
  EXPECT_EQ(other.ReadLine(), "p=1; s=1");
  ASSERT_EQ(other.WaitForExit(), 0);

  // Once it has ended, the next opening of the store deletes them.
  ASSERT_TRUE(Open(""));
  EXPECT_EQ(Read(*Open(*otherKey), "http://session.test/"), "p=1");
  // This process is still running, so its session cookie mine survives.
  EXPECT_EQ(Read(*store, "http://session.test/"), "p=1; mine=1");
}

}  // namespace
}  // namespace quillorn
