// The settings file reads any bytes without harm, and a value it agreed to write reads back as
// the profile rules give it: blanks trimmed, one pair of matching quotes taken off.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <QFile>
#include <QString>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/settings_file.h"

namespace {

std::string_view TrimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

const QString& FilePath() {
  static const QString path = [] {
    char folder[] = "/tmp/quillorn-fuzz-settings-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    return QString::fromLocal8Bit(folder) + QStringLiteral("/set.ini");
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string section = provider.ConsumeRandomLengthString(64);
  const std::string value = provider.ConsumeRandomLengthString(256);
  const std::string content = provider.ConsumeRemainingBytesAsString();
  {
    QFile file(FilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(content.data(), static_cast<qint64>(content.size()));
  }
  quillorn::SettingsFile settings(FilePath());
  (void)settings.ReadSetting(section, "default");
  if (!settings.Notice().isEmpty()) std::abort();  // a small regular file is always settings
  if (settings.WriteSetting(section, value)) {
    // Values written here are far below the cut at 10,239 bytes.
    const std::string_view expected = Unquoted(TrimBlanks(value));
    if (settings.ReadSetting(section, "\x01none") != expected) std::abort();
  }
  return 0;
}
