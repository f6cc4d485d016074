#include "app/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/export_file.h"
#include "text/operations.h"

namespace quillorn {
namespace {

constexpr std::string_view kFileName = "set.ini";
constexpr std::string_view kKey = "value";
// The profile functions hand values over in a buffer of 10,240 bytes, its terminating zero
// included.
constexpr std::size_t kMaxValueBytes = 10239;
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::chrono::seconds kLockWait{5};
constexpr std::chrono::milliseconds kLockRetry{10};

// Lead bytes as code page 936 has them: 0x80 and 0xFF are characters of one byte.
bool IsCodePage936Lead(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  return value >= 0x81 && value <= 0xFE;
}

// One line of the file: its bytes are [start, end), its line end (if any) runs up to `next`.
struct Line {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t lineFeed = content.find('\n', start);
    Line line;
    line.start = start;
    line.next = lineFeed == std::string_view::npos ? content.size() : lineFeed + 1;
    line.end = lineFeed == std::string_view::npos ? content.size() : lineFeed;
    if (line.end > line.start && content[line.end - 1] == '\r') --line.end;
    lines.push_back(line);
    start = line.next;
  }
  return lines;
}

bool IsBlank(char byte) { return byte == ' ' || byte == '\t' || byte == '\r'; }

// Spaces and tabs only: the ideographic space of Trim() is part of a name here.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// LowerCase() steps over double-byte characters, so a trail byte in A-Z is never folded.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerCase(a) == LowerCase(b);
}

enum class LineKind { kBlank, kComment, kSection, kKey, kOther };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // the section name or the key
  std::string_view value;  // the key's value
};

ParsedLine ParseLine(std::string_view line) {
  line = TrimBlanks(line);
  ParsedLine parsed;
  if (line.empty()) {
    parsed.kind = LineKind::kBlank;
    return parsed;
  }
  if (line.front() == ';') {
    parsed.kind = LineKind::kComment;
    return parsed;
  }
  if (line.front() == '[') {
    // The name runs to the last ']' that is a character of its own: 0x5D is also a trail byte.
    std::size_t close = std::string_view::npos;
    for (std::size_t i = 1; i < line.size(); i += IsCodePage936Lead(line[i]) ? 2 : 1) {
      if (line[i] == ']') close = i;
    }
    if (close != std::string_view::npos) {
      parsed.kind = LineKind::kSection;
      parsed.name = TrimBlanks(line.substr(1, close - 1));
      return parsed;
    }
  }
  // '=' (0x3D) is never a trail byte, so a plain byte search is safe.
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return parsed;
  parsed.kind = LineKind::kKey;
  parsed.name = TrimBlanks(line.substr(0, equals));
  parsed.value = TrimBlanks(line.substr(equals + 1));
  return parsed;
}

// Where a key stands in the file: the first section of the name and the first key of the name
// in it, as the profile functions take them.
struct KeyPlace {
  std::optional<std::size_t> section;  // index of the header line
  std::optional<std::size_t> key;      // index of the key line
  std::string_view value;              // the key's value, quotes still on
  std::size_t lastFilled = 0;          // last non-blank line of the section
};

KeyPlace FindKey(std::string_view content, const std::vector<Line>& lines, std::string_view section,
                 std::string_view key) {
  KeyPlace place;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed =
        ParseLine(content.substr(lines[i].start, lines[i].end - lines[i].start));
    if (!place.section) {
      if (parsed.kind == LineKind::kSection && SameName(parsed.name, section)) {
        place.section = i;
        place.lastFilled = i;
      }
      continue;
    }
    if (parsed.kind == LineKind::kSection) break;
    if (parsed.kind != LineKind::kBlank) place.lastFilled = i;
    if (!place.key && parsed.kind == LineKind::kKey && SameName(parsed.name, key)) {
      place.key = i;
      place.value = parsed.value;
    }
  }
  return place;
}

std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// At most kMaxValueBytes bytes, up to the first zero byte, without half a character at the end.
Text ReturnedValue(std::string_view value) {
  value = value.substr(0, value.find('\0'));
  if (value.size() <= kMaxValueBytes) return Text(value);
  std::size_t size = 0;
  while (size < kMaxValueBytes) {
    const std::size_t step = IsCodePage936Lead(value[size]) ? 2 : 1;
    if (size + step > kMaxValueBytes) break;
    size += step;
  }
  return Text(value.substr(0, size));
}

// The file's bytes, "" when it does not exist; nothing when it cannot be read as settings, with
// the reason in `problem`.
std::optional<std::string> ReadFileBytes(const QString& path, QString* problem) {
  const auto fail = [problem](QString reason) -> std::optional<std::string> {
    if (problem != nullptr) *problem = std::move(reason);
    return std::nullopt;
  };
  const QByteArray name = QFile::encodeName(path);
  struct stat status {};
  if (::stat(name.constData(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return fail(SystemErrorText(errno));
  }
  // Checked before opening: opening a FIFO would wait for a writer.
  if (!S_ISREG(status.st_mode)) return fail(QStringLiteral("不是普通文件"));
  const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return fail(SystemErrorText(errno));
  std::string bytes;
  std::optional<QString> reason;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    reason = QStringLiteral("不是普通文件");
  } else if (static_cast<std::uintmax_t>(status.st_size) > kMaxSettingsFileBytes) {
    reason = QStringLiteral("文件过大（超过 1 MB）");
  } else {
    // One byte past the limit tells a file that grew since fstat.
    bytes.resize(kMaxSettingsFileBytes + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        reason = SystemErrorText(errno);
        break;
      }
      filled += static_cast<std::size_t>(got);
    }
    if (!reason && filled > kMaxSettingsFileBytes) reason = QStringLiteral("文件过大（超过 1 MB）");
    bytes.resize(filled);
  }
  ::close(descriptor);
  if (reason) return fail(*reason);
  return bytes;
}

// An exclusive lock on "<file>.lock", held while the object lives. The lock file stays: removing
// it would let two writers lock two different files.
class WriteLock {
 public:
  explicit WriteLock(const QString& filePath) {
    const QByteArray name =
        QFile::encodeName(filePath) + QByteArray(kLockSuffix.data(), kLockSuffix.size());
    descriptor_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (descriptor_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) ||
          std::chrono::steady_clock::now() >= deadline) {
        return;
      }
      std::this_thread::sleep_for(kLockRetry);
    }
    held_ = true;
  }
  ~WriteLock() {
    if (descriptor_ >= 0) ::close(descriptor_);  // closing lets the lock go
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  bool Held() const { return held_; }

 private:
  int descriptor_ = -1;
  bool held_ = false;
};

// The line end new lines take: that of the first line, CR LF when there is none.
std::string_view LineEnd(std::string_view content) {
  const std::size_t lineFeed = content.find('\n');
  if (lineFeed != std::string_view::npos && (lineFeed == 0 || content[lineFeed - 1] != '\r')) {
    return "\n";
  }
  return "\r\n";
}

// The header "[section]" gives back `section` (a trail byte 0x5D could take the "]").
bool HeaderReadsBack(std::string_view section) {
  const std::string header = "[" + std::string(section) + "]";
  const ParsedLine parsed = ParseLine(header);
  return parsed.kind == LineKind::kSection && SameName(parsed.name, section);
}

bool HoldsLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The rename of a saved file is lasting only once its folder is synced too. Filesystems that
// cannot sync a folder say EINVAL; there is nothing more to be done there.
bool SyncFolder(const QString& folder) {
  const QByteArray name = QFile::encodeName(folder);
  const int descriptor = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = ::fsync(descriptor) == 0 || errno == EINVAL;
  ::close(descriptor);
  return synced;
}

QString ConfigFolder() {
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

}  // namespace

bool IsWholeCodePage936(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsCodePage936Lead(text[i])) continue;
    if (i + 1 == text.size()) return false;
    const auto trail = static_cast<unsigned char>(text[++i]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
  }
  return true;
}

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

QString SettingsFile::Notice() const {
  QString problem;
  if (ReadFileBytes(path_, &problem)) return QString();
  return QStringLiteral("设置文件无法读取，使用默认设置：") + problem;
}

QString SettingsFile::LocateFile(const QString& programDirectory) {
  const QString fileName = QString::fromLatin1(kFileName.data(), kFileName.size());
  if (!programDirectory.isEmpty()) {
    const QFileInfo folder(programDirectory);
    const QString folderPath = QDir::cleanPath(folder.absoluteFilePath());
    if (folder.isDir() && !QDir(folderPath).isRoot()) {
      const QString inProgramFolder = folderPath + QLatin1Char('/') + fileName;
      if (QFileInfo::exists(inProgramFolder) || folder.isWritable()) return inProgramFolder;
    }
  }
  return ConfigFolder() + QLatin1Char('/') + fileName;
}

Text SettingsFile::ReadSetting(std::string_view section, std::string_view defaultValue) const {
  const std::optional<std::string> content = ReadFileBytes(path_, nullptr);
  if (!content) return ReturnedValue(defaultValue);
  const std::vector<Line> lines = SplitLines(*content);
  const KeyPlace place = FindKey(*content, lines, TrimBlanks(section), kKey);
  if (!place.key) return ReturnedValue(defaultValue);
  return ReturnedValue(Unquoted(place.value));
}

bool SettingsFile::WriteSetting(std::string_view section, std::string_view value) {
  section = TrimBlanks(section);
  if (section.empty() || HoldsLineBreakOrZero(section) || HoldsLineBreakOrZero(value) ||
      !IsWholeCodePage936(section) || !HeaderReadsBack(section)) {
    return false;
  }
  const QString folder = QFileInfo(path_).absolutePath();
  if (!QFileInfo::exists(folder) && QDir::cleanPath(folder) == ConfigFolder()) {
    QDir().mkpath(folder);
  }
  const WriteLock lock(path_);
  if (!lock.Held()) return false;
  // A file somebody made read-only is wanted as it is.
  const QFileInfo info(path_);
  if (info.exists() && !info.isWritable()) return false;
  const std::optional<std::string> old = ReadFileBytes(path_, nullptr);
  if (!old) return false;
  const std::string_view content = *old;
  const std::string_view lineEnd = LineEnd(content);
  const std::string keyLine = std::string(kKey) + "=" + std::string(value);

  const std::vector<Line> lines = SplitLines(content);
  const KeyPlace place = FindKey(content, lines, section, kKey);
  std::string updated;
  if (place.key) {
    const Line& line = lines[*place.key];
    updated.append(content.substr(0, line.start)).append(keyLine).append(content.substr(line.end));
  } else if (place.section) {
    const Line& after = lines[place.lastFilled];
    updated.append(content.substr(0, after.next));
    if (content[after.next - 1] != '\n') updated.append(lineEnd);  // the last line had no end
    updated.append(keyLine).append(lineEnd).append(content.substr(after.next));
  } else {
    updated.append(content);
    if (!content.empty() && content.back() != '\n') updated.append(lineEnd);
    updated.append("[").append(section).append("]").append(lineEnd);
    updated.append(keyLine).append(lineEnd);
  }

  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const auto size = static_cast<qint64>(updated.size());
  if (file.write(updated.data(), size) != size) {
    file.cancelWriting();
    return false;
  }
  // commit() syncs the new file before renaming it over the old one.
  if (!file.commit()) return false;
  return SyncFolder(folder);
}

}  // namespace quillorn
