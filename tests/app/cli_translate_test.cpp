// quillorn-cli translate as scripts run it, against a service of the test's own: a reply whose
// status is not 200 prints nothing on standard output and fails with the reason.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/support/test_http_server.h"

namespace quillorn {
namespace {

struct CliRun {
  int status = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// `quillorn-cli translate WORD` with the service at `host`; its cookie store in `folder`.
CliRun TranslateWith(const std::string& host, const std::string& word,
                     const testing::TempFolder& folder) {
  const std::string out = folder.Path() + "/out", err = folder.Path() + "/err";
  const std::string command = "QUILLORN_SERVICE_HOST=" + host + " XDG_DATA_HOME='" + folder.Path() +
                              "' '" QUILLORN_CLI "' translate " + word + " >'" + out + "' 2>'" +
                              err + "'";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(out), ReadAll(err)};
}

TEST(CliTranslateTest, AStatusOtherThan200FailsWithItsMeaningAndPrintsNoLines) {
  testing::TestHttpServer server;
  testing::TempFolder folder;
  const struct {
    int status;
    const char* err;  // what standard error holds; "" for success
  } cases[] = {
      {200, ""},
      {404, "HTTP 404，未找到翻译服务"},
      {413, "HTTP 413，文本太长（上限 1024 KB），请分段翻译"},
      {500, "HTTP 500，翻译服务内部出错"},
      {503, "HTTP 503，翻译服务暂时不可用"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The same answer-shaped body every time: only the status tells them apart.
    server.SetReply("/api.php", {.status = c.status,
                                 .body = R"(<span class=\"dd\">\u732b<\/span>)"
                                         R"(<span class=\"dd\">cat<\/span>)"});
    const CliRun run = TranslateWith(server.HostAndPort(), "cat", folder);
    if (c.status == 200) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, "猫\ncat\n");
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err,
                std::string("quillorn-cli: the translation request failed: ") + c.err + "\n");
    }
  }
}

}  // namespace
}  // namespace quillorn
