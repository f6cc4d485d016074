// A second program on the cookie store, for the tests of two processes using it at once.
//
//   cookie_store_writer DB write PREFIX COUNT
//     Waits for the end of standard input, then sets the persistent cookies PREFIX0 ...
//     PREFIX<COUNT-1> at http://race.test/, one call each. Exits with 0 when every call succeeded.
//   cookie_store_writer DB session
//     Sets the session cookie s=1 at http://session.test/, prints this process's session key and
//     a line break, waits for the end of standard input, then prints what it reads at that URL
//     and a line break. Exits with 0 when every call succeeded.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "translate/cookie_store.h"

namespace {

void WaitForEndOfInput() {
  char buffer[64];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  using quillorn::CookieStatus;
  if (argc < 3) return 2;
  const std::string_view mode = argv[2];
  std::unique_ptr<quillorn::CookieStore> store;
  if (quillorn::OpenCookieStore({argv[1], ""}, store) != CookieStatus::kOk) return 3;

  if (mode == "write" && argc == 5) {
    const std::string prefix = argv[3];
    const int count = std::stoi(argv[4]);
    WaitForEndOfInput();
    for (int i = 0; i < count; ++i) {
      const std::string name = prefix + std::to_string(i);
      if (store->SetCookie("http://race.test/", name, "v; max-age=3600") != CookieStatus::kOk) {
        std::cerr << "setting " << name << " failed\n";
        return 1;
      }
    }
    return 0;
  }
  if (mode == "session") {
    if (store->SetCookie("http://session.test/", "s", "1") != CookieStatus::kOk) return 1;
    std::cout << quillorn::ProcessSessionKey() << std::endl;
    WaitForEndOfInput();
    quillorn::Text cookies;
    if (store->ReadCookies("http://session.test/", true, cookies) != CookieStatus::kOk) return 1;
    std::cout << cookies << std::endl;
    return 0;
  }
  return 2;
}
