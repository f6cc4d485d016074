// The settings file set.ini, in the Windows profile (INI) format.
//
// The program keeps each choice as the key "value" of a section of its own, a whole number as
// decimal text. Section names are program text (code page 936). The file reads and writes the
// way the Windows profile functions do, so a file they wrote reads the same here and the
// reverse:
//   - section and key names match without regard to ASCII case (double-byte characters must be
//     equal byte for byte); spaces and tabs around a section name, key or value do not count;
//   - a value inside a matching pair of double or single quotes comes back without them;
//   - a line whose first non-blank byte is ';' is a comment, a line without '=' holds no key;
//     lines end in CR LF or LF;
//   - only the first section of a name counts, and in it the first key of a name;
//   - a line that starts with '[' but has no ']' is not a section header, so the lines below it
//     still belong to the section before;
//   - a value comes back cut to at most 10,239 bytes, never in the middle of a character.
// A write changes only the line of its own key and keeps every other byte of the file.
//
// Several copies of the program may write at once: a write holds an exclusive lock (flock) on
// "set.ini.lock" beside the file from its read to its rename, so no copy's change is lost.
// Only the first 1 MiB is ever read (the profile functions use no more); a file that is larger,
// is not a regular file or cannot be opened is left alone: reads give the defaults, writes are
// refused, and Notice() says why.
//
// Example, on a missing file:
//   SettingsFile file("/home/ann/.config/Quillorn/quillorn/set.ini");
//   file.ReadSetting(kVolumeSection, "100") == "100"
//   file.WriteSetting(kVolumeSection, "57") == true
//     -> the file holds "[\xD2\xF4\xC1\xBF]\r\nvalue=57\r\n" ("[音量]", "value=57", CR LF ends)
//   file.ReadSetting(kVolumeSection, "100") == "57"
//   file.WriteSetting(kRateSection, "-2") == true
//     -> "[\xD2\xF4\xC1\xBF]\r\nvalue=57\r\n[\xD3\xEF\xCB\xD9]\r\nvalue=-2\r\n"
#ifndef QUILLORN_APP_SETTINGS_FILE_H_
#define QUILLORN_APP_SETTINGS_FILE_H_

#include <QString>
#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace quillorn {

// The sections of the program's three choices, in code page 936.
inline constexpr std::string_view kVolumeSection = "\xD2\xF4\xC1\xBF";         // 音量
inline constexpr std::string_view kRateSection = "\xD3\xEF\xCB\xD9";           // 语速
inline constexpr std::string_view kVoiceSection = "\xD3\xEF\xD2\xF4\xBF\xE2";  // 语音库
// The chosen voice's description, beside its position: the list may grow.
inline constexpr std::string_view kVoiceNameSection = "\xD3\xEF\xD2\xF4\xC3\xFB";  // 语音名
inline constexpr std::string_view kFontSizeSection = "\xD7\xD6\xBA\xC5";           // 字号

// The most of the file that is read; a larger file is left alone.
inline constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// True when `text` is whole code page 936 characters: every lead byte (0x81 to 0xFE) followed by
// a trail byte (0x40 to 0x7E or 0x80 to 0xFE). 0x80 and 0xFF stand alone.
//   IsWholeCodePage936("\xD2\xF4") == true, IsWholeCodePage936("a\xD2") == false,
//   IsWholeCodePage936("\xD2 ") == false, IsWholeCodePage936("\x80") == true
bool IsWholeCodePage936(std::string_view text);

class SettingsFile {
 public:
  // `path` is the file's full path.
  explicit SettingsFile(QString path);

  // Where set.ini lives: in `programDirectory`, unless that folder cannot be written and holds
  // no set.ini (an installed program); then in QStandardPaths::AppConfigLocation. An empty
  // `programDirectory`, one that is missing or not a folder, and the filesystem root all give
  // the configuration folder, which need not exist yet (WriteSetting makes it).
  // With organisation "Quillorn" and application "quillorn", for user ann:
  //   LocateFile("/opt/quillorn") == "/opt/quillorn/set.ini"     (a folder she can write)
  //   LocateFile("/usr/bin") == "/home/ann/.config/Quillorn/quillorn/set.ini"
  static QString LocateFile(const QString& programDirectory);

  // The value of key "value" in `section`, or `defaultValue` when the file, the section or the
  // key is missing or the file cannot be read.
  //   ReadSetting(kRateSection, "0") == "-2" for a file holding "[语速]\r\nValue = '-2'\r\n"
  Text ReadSetting(std::string_view section, std::string_view defaultValue) const;

  // Sets key "value" of `section` to `value` and returns true once the new file is on disk.
  // The key's line is replaced by "value=<value>"; a missing key goes after the last non-blank
  // line of its section, a missing section at the end of the file, a missing file is made.
  // New lines end in CR LF, or in LF when the file's first line end is LF alone. The file is
  // replaced in one step (a new file written, synced and renamed over the old one), so a failure
  // or a crash leaves the old file as it was. Returns false, writing nothing, when the file
  // cannot be read, is read-only or its folder cannot be written, or when `section` is empty or
  // either text holds a line break or a zero byte (they could not be read back). The folder is
  // made only when it is the configuration folder.
  //   WriteSetting(kVolumeSection, "57") on "[音量]\nvalue=50\n; end\n"
  //     -> "[音量]\nvalue=57\n; end\n"
  // Also false when the file is left alone (see Notice), when another copy of the program holds
  // the lock for more than 5 seconds, and when `section` is not valid code page 936 (a lead
  // byte without its trail byte), which could never be found again.
  bool WriteSetting(std::string_view section, std::string_view value);

  // Why the file cannot be read as settings, for the status bar, or "" when it can be (a missing
  // file can be: it holds the defaults).
  //   Notice() == "设置文件无法读取，使用默认设置：文件过大（超过 1 MB）" for a file of 2 MB
  QString Notice() const;

  const QString& Path() const { return path_; }

 private:
  QString path_;
};

}  // namespace quillorn

#endif  // QUILLORN_APP_SETTINGS_FILE_H_
