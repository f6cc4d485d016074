// The cookie store takes any Set-Cookie data from any URL without harm: every call answers with
// a status, a read after it never fails, and an expiry date is one the cookie RFC allows.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "translate/cookie_date.h"
#include "translate/cookie_store.h"

namespace {

// A fresh database now and then, so that the store does not grow over the run.
quillorn::CookieStore& Store() {
  static std::string folder = [] {
    char name[] = "/tmp/quillorn-fuzz-cookies-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  static std::unique_ptr<quillorn::CookieStore> store;
  static int uses = 0;
  if (!store || ++uses % 500 == 0) {
    store.reset();
    std::filesystem::remove_all(folder + "/db");
    if (quillorn::OpenCookieStore({folder + "/db/cookies.sqlite", "fuzz"}, store) !=
        quillorn::CookieStatus::kOk) {
      std::abort();
    }
  }
  return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const bool secure = provider.ConsumeBool();
  const std::string host = provider.ConsumeRandomLengthString(40);
  const std::string path = provider.ConsumeRandomLengthString(20);
  const std::string name = provider.ConsumeRandomLengthString(20);
  const std::string cookie = provider.ConsumeRemainingBytesAsString();

  if (const auto date = quillorn::ParseCookieDate(cookie)) {
    if (*date < -11644473600 || *date > 253402300799) std::abort();  // 1601 to 9999
  }
  const std::string url = (secure ? "https://" : "http://") + host + "/" + path;
  quillorn::CookieStore& store = Store();
  const quillorn::CookieStatus set = store.SetCookie(url, name, cookie);
  if (set == quillorn::CookieStatus::kStorageFailed) std::abort();
  quillorn::Text cookies;
  const quillorn::CookieStatus read = store.ReadCookies(url, true, cookies);
  if (read == quillorn::CookieStatus::kStorageFailed) std::abort();
  if (set == quillorn::CookieStatus::kOk && read != quillorn::CookieStatus::kOk) std::abort();
  return 0;
}
