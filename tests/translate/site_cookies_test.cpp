/*
 * Tests the site cookie helpers: SiteDomain, CookieValue, ReadSiteCookies and ClearSiteCookies. A
 * RecordingStore fake answers reads with fixed texts and records every SetCookie call. A real
 * store opened in a temporary folder then checks the same operations end to end. ReadSiteCookies
 * reads the cookie URL twice, without and then with HttpOnly cookies, and merges the two results.
 * It drops any read that fails or does not fit into its 3000-byte buffer. ClearSiteCookies expires
 * every name it read at the host and at each domain from the root domain up to the host's parent.
 */
#include "translate/site_cookies.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quillorn {
namespace {

TEST(SiteDomainTest, Cases) {
  struct Case {
    std::string_view site;
    bool rootOnly, keepPort;
    std::string_view expected;
  };
  const Case cases[] = {
      {"A.B.C", false, false, "a.b.c"},
      {"A.B.C", true, false, "b.c"},
      {"https://w.x.y.z:8443/path", true, false, "y.z"},
      {"https://w.x.y.z:8443/path", true, true, "y.z:8443"},
      {"https://w.x.y.z:8443/path", false, true, "w.x.y.z:8443"},
      {"HTTP://Fanyi.Example.com/api.php", false, false, "fanyi.example.com"},
      {"localhost", true, false, "localhost"},
      {"10.1.2.3", true, false, "2.3"},
      {"127.0.0.1:8080", false, false, "127.0.0.1"},
      {"127.0.0.1:8080", false, true, "127.0.0.1:8080"},
      {"a.b.c/", true, false, "b.c"},
      {"", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.site << " rootOnly " << c.rootOnly << " keepPort " << c.keepPort);
    EXPECT_EQ(SiteDomain(c.site, c.rootOnly, c.keepPort), c.expected);
  }
}

// CookieValue finds the first cookie whose name matches exactly and with case. It returns
// "name=value", or the value alone, and gives empty when the value is empty or has no '='. It also
// rewrites its input, trimming it and ending it with ';'.
TEST(CookieValueTest, Cases) {
  struct Case {
    std::string_view cookies, name;
    bool valueOnly;
    std::string_view expected, cookiesAfter;
  };
  const Case cases[] = {
      // A name inside a longer one ("sid") is not the name.
      {"sid=1; id=2", "id", false, "id=2", "sid=1; id=2;"},
      {"sid=1; id=2", "id", true, "2", "sid=1; id=2;"},
      {"sid=1", "id", false, "", "sid=1;"},
      {"  a=1; b=x=y  ", "b", false, "b=x=y", "a=1; b=x=y;"},
      {"a=1; a=2;", "a", false, "a=1", "a=1; a=2;"},
      {"Lang=en", "lang", false, "", "Lang=en;"},  // names keep their case
      {"a=; b=2", "a", false, "", "a=; b=2;"},
      {"flag; b=2", "flag", false, "", "flag; b=2;"},
      {"", "a", true, "", ";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.cookies << "\" name " << c.name);
    Text cookies(c.cookies);
    EXPECT_EQ(CookieValue(cookies, c.name, c.valueOnly), c.expected);
    EXPECT_EQ(cookies, c.cookiesAfter);
  }
}

// A store that answers reads with fixed texts and records the cookies set.
class RecordingStore : public CookieStore {
 public:
  // The defaulted equality lets the tests compare whole vectors of recorded calls.
  struct Set {
    Text url, name, data;
    bool operator==(const Set&) const = default;
  };

  // Each read is logged, with "with HttpOnly " before it when HttpOnly cookies are asked for. On a
  // failing status the output text is left untouched.
  CookieStatus ReadCookies(std::string_view url, bool includeHttpOnly, Text& cookies) override {
    reads.push_back((includeHttpOnly ? "with HttpOnly " : "") + Text(url));
    const CookieStatus status = includeHttpOnly ? allStatus : plainStatus;
    if (status == CookieStatus::kOk) cookies = includeHttpOnly ? all : plain;
    return status;
  }
  CookieStatus SetCookie(std::string_view url, std::string_view name,
                         std::string_view data) override {
    sets.push_back({Text(url), Text(name), Text(data)});
    // Returning a failure keeps plain and all unchanged, so a test sees only which calls
    // ClearSiteCookies makes.
    return CookieStatus::kRejected;  // a failure changes nothing
  }

  Text plain, all;
  CookieStatus plainStatus = CookieStatus::kOk, allStatus = CookieStatus::kOk;
  std::vector<Text> reads;
  std::vector<Set> sets;
};

TEST(ReadSiteCookiesTest, MergesBothReadsOfTheCookieUrl) {
  RecordingStore store;
  store.plain = "a=1; lang=en";
  store.all = "lang=fr; h=2";
  EXPECT_EQ(ReadSiteCookies(store, "a.b.c:8080"), "lang=fr; h=2; a=1");
  EXPECT_EQ(store.reads,
            (std::vector<Text>{"http://a.b.c:8080", "with HttpOnly http://a.b.c:8080"}));
  EXPECT_EQ(ReadSiteCookies(store, "a.b.c", "lang"), "lang=fr");
  EXPECT_EQ(ReadSiteCookies(store, "a.b.c", "x"), "");
}

TEST(ReadSiteCookiesTest, AReadThatFailsOrDoesNotFitIntoItsBufferCountsAsNone) {
  // The buffer holds 3000 bytes including the closing zero, so 2999 bytes of cookies fit and 3000
  // do not. A read that does not fit counts like a failed one, and the other read still counts.
  const Text fits = "a=" + Text(2997, 'x');     // 2999 bytes and the closing zero byte
  const Text tooLong = "a=" + Text(2998, 'x');  // 3000 bytes
  struct Case {
    Text plain;
    CookieStatus plainStatus;
    Text all;
    CookieStatus allStatus;
    Text expected;
  };
  const Case cases[] = {
      {fits, CookieStatus::kOk, "", CookieStatus::kOk, fits},
      {tooLong, CookieStatus::kOk, "", CookieStatus::kOk, ""},
      {"a=1", CookieStatus::kOk, tooLong + "; h=1", CookieStatus::kOk, "a=1"},
      {"a=1", CookieStatus::kOk, "h=1", CookieStatus::kStorageFailed, "a=1"},
      {"a=1", CookieStatus::kInvalidUrl, "h=1", CookieStatus::kOk, "h=1"},
      {"", CookieStatus::kStorageFailed, "", CookieStatus::kStorageFailed, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.plain.size() << " and " << c.all.size() << " bytes");
    RecordingStore store;
    store.plain = c.plain;
    store.plainStatus = c.plainStatus;
    store.all = c.all;
    store.allStatus = c.allStatus;
    EXPECT_EQ(ReadSiteCookies(store, "a.b.c"), c.expected);
  }
}

TEST(ClearSiteCookiesTest, ExpiresEachCookieAtTheHostAndItsDomains) {
  // Each name is set to this past expiry twice or more: once with no domain, then once per domain
  // from the root outward.
  const Text expiry = "deleted; expires=Fri, 1-Jan-1999 1:1:1 GMT; path=/;";
  using Set = RecordingStore::Set;
  {
    RecordingStore store;
    store.plain = "a=1";
    store.all = "a=1; b=2";
    ClearSiteCookies(store, "a.b.c");
    EXPECT_EQ(store.sets, (std::vector<Set>{{"http://a.b.c", "a", expiry},
                                            {"http://a.b.c", "a", expiry + " domain=b.c"},
                                            {"http://a.b.c", "b", expiry},
                                            {"http://a.b.c", "b", expiry + " domain=b.c"}}));
  }
  {
    // The domains between the root domain and the host are expired too.
    RecordingStore store;
    store.all = "m=1";
    // The URL keeps the port, but the domain attributes do not. The domains stop at w.x.y.z, the
    // host's parent, and never include the host itself.
    ClearSiteCookies(store, "v.w.x.y.z:8443");
    EXPECT_EQ(store.sets,
              (std::vector<Set>{{"http://v.w.x.y.z:8443", "m", expiry},
                                {"http://v.w.x.y.z:8443", "m", expiry + " domain=y.z"},
                                {"http://v.w.x.y.z:8443", "m", expiry + " domain=x.y.z"},
                                {"http://v.w.x.y.z:8443", "m", expiry + " domain=w.x.y.z"}}));
  }
  {
    // No cookies, failed reads and cookies too long for the buffers: no call at all.
    RecordingStore none, failed, tooLong;
    failed.plainStatus = failed.allStatus = CookieStatus::kStorageFailed;
    failed.plain = failed.all = "a=1";
    tooLong.plain = tooLong.all = "a=" + Text(3000, 'x');
    // Both reads still happen, but with nothing usable read, no SetCookie call follows.
    for (RecordingStore* store : {&none, &failed, &tooLong}) {
      ClearSiteCookies(*store, "a.b.c");
      EXPECT_EQ(store->reads.size(), 2u);
      EXPECT_TRUE(store->sets.empty());
    }
  }
}

// The same operations on a real store.
class SiteCookiesStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    // The store file lives in the per-test temporary folder, so each test starts with no cookies.
    ASSERT_EQ(OpenCookieStore({folder_.Path() + "/cookies.sqlite", "test-run"}, store_),
              CookieStatus::kOk);
  }

  void Set(std::string_view url, std::string_view name, std::string_view data) {
    ASSERT_EQ(store_->SetCookie(url, name, data), CookieStatus::kOk) << url << " " << name;
  }
  // Reads include HttpOnly cookies, so checks see everything sent to the URL.
  Text Read(std::string_view url) {
    Text cookies;
    EXPECT_EQ(store_->ReadCookies(url, true, cookies), CookieStatus::kOk);
    return cookies;
  }

  testing::TempFolder folder_;
  std::unique_ptr<CookieStore> store_;
};

TEST_F(SiteCookiesStoreTest, ReadsTheSitesCookies) {
  Set("http://a.b.c/", "a", "1");
  Set("http://a.b.c/", "lang", "en; domain=b.c; max-age=600");
  Set("http://a.b.c/", "h", "2; HttpOnly");
  Set("http://a.b.c/docs", "docs", "3; path=/docs");
  // The path=/docs cookie is not sent at the root URL, while the domain and HttpOnly cookies are.
  EXPECT_EQ(ReadSiteCookies(*store_, "a.b.c"), "a=1; lang=en; h=2");
  EXPECT_EQ(ReadSiteCookies(*store_, "A.B.C:8080"), "a=1; lang=en; h=2");
  EXPECT_EQ(ReadSiteCookies(*store_, "a.b.c", "lang"), "lang=en");
  EXPECT_EQ(ReadSiteCookies(*store_, "a.b.c", "x"), "");
  // A site that begins with a scheme gives no valid cookie URL.
  EXPECT_EQ(ReadSiteCookies(*store_, "http://a.b.c"), "");
}

TEST_F(SiteCookiesStoreTest, ClearingRemovesEveryCookieOfTheSiteAndNoOther) {
  // The loop runs once without and once with a port. Each pass sets the same cookies again, and
  // the sibling and other-site cookies stay from the first pass.
  for (std::string_view site : {"a.b.c", "a.b.c:8080"}) {
    SCOPED_TRACE(site);
    Set("http://a.b.c/", "a", "1; max-age=600");
    Set("http://a.b.c/", "s", "1");
    Set("http://a.b.c/", "b", "2; domain=b.c");
    Set("http://a.b.c/", "d", "3; domain=a.b.c");
    Set("http://a.b.c/", "h", "4; HttpOnly; max-age=600");
    Set("http://z.b.c/", "sibling", "5");
    Set("http://other.c/", "o", "6");
    ClearSiteCookies(*store_, site);
    EXPECT_EQ(ReadSiteCookies(*store_, "a.b.c"), "");
    EXPECT_EQ(Read("http://b.c/"), "");
    // A host-only cookie of a sibling host is never read at a.b.c, so it is not expired.
    EXPECT_EQ(Read("http://z.b.c/"), "sibling=5");
    EXPECT_EQ(Read("http://other.c/"), "o=6");
  }
  // Cookies of the domains between the root domain and the host.
  Set("http://w.x.y.z/", "a", "1");
  Set("http://w.x.y.z/", "m", "2; domain=x.y.z");
  Set("http://w.x.y.z/", "r", "3; domain=y.z");
  // The expiries at y.z and x.y.z remove the cookies set with those domains.
  ClearSiteCookies(*store_, "w.x.y.z");
  EXPECT_EQ(Read("http://w.x.y.z/"), "");
}

TEST_F(SiteCookiesStoreTest, ClearingSeesOnlyWhatFitsIntoTheReadBuffers) {
  // The read without HttpOnly cookies fits, the one with them does not: only the first counts.
  Set("http://a.b.c/", "a", "1");
  // With HttpOnly, the read is "a=1; big=" plus 2996 bytes, which is 3005 bytes and does not fit.
  // The plain read "a=1" fits, so only a is expired.
  Set("http://a.b.c/", "big", Text(2996, 'x') + "; HttpOnly");
  EXPECT_EQ(ReadSiteCookies(*store_, "a.b.c"), "a=1");
  ClearSiteCookies(*store_, "a.b.c");
  EXPECT_EQ(Read("http://a.b.c/"), "big=" + Text(2996, 'x'));
  // Neither read fits: nothing is expired.
  Set("http://a.b.c/", "big", Text(2996, 'x'));
  ClearSiteCookies(*store_, "a.b.c");
  EXPECT_EQ(Read("http://a.b.c/"), "big=" + Text(2996, 'x'));
}

}  // namespace
}  // namespace quillorn
