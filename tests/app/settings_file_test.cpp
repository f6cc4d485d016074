/*
 * Checks SettingsFile, which reads and writes GBK-encoded INI files whose sections each hold a
 * `value` key. The tests cover how section names and values are matched and trimmed, where a write
 * puts a missing key or section, and when a write is refused and the bytes are left as they were.
 * Each test writes raw bytes into the fixture's QTemporaryDir, builds a SettingsFile on a path,
 * and compares ReadSetting results or the file's bytes read back. Permission cases use ModeChange
 * to set bits and restore them later, and they skip when the current user is not bound by those
 * bits. LocateFileTest points XDG_CONFIG_HOME and the application names into the temporary folder
 * so LocateFile resolves there.
 */
#include "app/settings_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/codepage.h"

namespace quillorn {
namespace {

using namespace std::string_literals;

// ReadSetting returns this when the section or its value key is not found. No case stores this
// text, so an expectation of kDefault always means the lookup found nothing.
constexpr std::string_view kDefault = "dflt";

// Replaces any earlier content, since the file is truncated. A failing ASSERT returns only from
// this helper, not from the calling test, so the test goes on and fails at its later byte or value
// comparison.
void WriteBytes(const QString& path, std::string_view bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
            static_cast<qint64>(bytes.size()));
}

// Returns nullopt when the file cannot be opened, so comparing against an expected string fails
// for a missing file instead of matching an empty one.
std::optional<std::string> ReadBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll().toStdString();
}

// Gives `path` the permission bits `mode` and, when it goes, 0755 (folders) or 0644 (files)
// again, so the temporary folder can be removed whatever the test did.
class ModeChange {
 public:
  // The path is kept as local 8-bit bytes for the POSIX calls. changed_ records whether chmod
  // succeeded, so the destructor restores only what was actually changed.
  ModeChange(const QString& path, mode_t mode) : name_(QFile::encodeName(path)) {
    changed_ = ::chmod(name_.constData(), mode) == 0;
  }
  ~ModeChange() {
    // A folder gets the execute bit back as well as write, so QTemporaryDir can enter it and
    // delete its contents at the end.
    if (changed_) ::chmod(name_.constData(), QFileInfo(name_).isDir() ? 0755 : 0644);
  }
  bool Changed() const { return changed_; }
  // False when the bits do not bind this process (root): the case cannot be shown.
  bool Binds(int access) const { return ::access(name_.constData(), access) != 0; }

 private:
  QByteArray name_;
  bool changed_ = false;
};

class SettingsFileTest : public testing::Test {
 protected:
  // With no argument, this is the one settings file most tests share inside the fixture's fresh
  // folder.
  QString Path(const QString& name = QStringLiteral("set.ini")) const {
    return dir_.filePath(name);
  }

  QTemporaryDir dir_;
};

// The constants equal the GBK encoding of the UTF-8 names used elsewhere, so Utf8ToGbk of those
// names and the constants can be used interchangeably.
TEST_F(SettingsFileTest, SectionNamesAreTheGbkNames) {
  EXPECT_EQ(kVolumeSection, Utf8ToGbk("音量"));
  EXPECT_EQ(kRateSection, Utf8ToGbk("语速"));
  EXPECT_EQ(kVoiceSection, Utf8ToGbk("语音库"));
}

// Files and names are written here in UTF-8 and stored as GBK.
TEST_F(SettingsFileTest, ReadsLikeTheProfileFunctions) {
  struct Case {
    std::optional<std::string_view> file;  // nullopt: no file
    std::string_view section;
    std::string_view expected;
  };
  // Each case writes one file and reads one section. For example, the fifth case puts value=3
  // above any header, so that line belongs to no section and the read of 音量 falls back to
  // kDefault.
  const Case cases[] = {
      {std::nullopt, "音量", kDefault},
      {"", "音量", kDefault},
      {"[语速]\r\nvalue=3\r\n", "音量", kDefault},
      {"[音量]\r\nother=3\r\n", "音量", kDefault},
      {"value=3\r\n[音量]\r\n", "音量", kDefault},
      {"[音量]\r\n[语速]\r\nvalue=3\r\n", "音量", kDefault},
      {"[音量]\r\nvalue=57\r\n", "音量", "57"},
      {"[音量]\nvalue=57\n", "音量", "57"},
      {"[音量]\nvalue=57", "音量", "57"},
      {"[语速]\nvalue=1\r\n[音量]\r\nvalue=-2\n", "音量", "-2"},
      {"[音量]\r\nvalue=\r\n", "音量", ""},
      // Names without regard to ASCII case, GBK characters byte for byte.
      {"[VOLUME]\nVALUE=5\n", "volume", "5"},
      {"[音量A]\nValue=5\n", "音量a", "5"},
      {"[音量A]\nValue=5\n", "音量", kDefault},
      // Spaces and tabs around names and values.
      {"  [ 音量 ]  \n  value  =  57  \n", "音量", "57"},
      {"\t[\t音量\t]\t\r\n\tvalue\t=\t57\t\r\n", "音量", "57"},
      {"[音量]\nvalue=57\n", " 音量\t", "57"},
      {"[音量]\nvalue=5 7\n", "音量", "5 7"},
      {"[音 量]\nvalue=5\n", "音量", kDefault},
      // A matching pair of quotes goes, whatever is inside stays.
      {"[音量]\nvalue=\"57\"\n", "音量", "57"},
      {"[音量]\nvalue='57'\n", "音量", "57"},
      {"[音量]\nvalue=\" 5 \"\n", "音量", " 5 "},
      {"[音量]\nvalue=\"57'\n", "音量", "\"57'"},
      {"[音量]\nvalue=\"\n", "音量", "\""},
      {"[音量]\nvalue=\"\"\n", "音量", ""},
      // Comments are whole lines; a ';' after a value is part of it.
      {";[音量]\nvalue=1\n[音量]\n ;value=2\nvalue=3\n", "音量", "3"},
      {"[音量]\nvalue=5 ; five\n", "音量", "5 ; five"},
      {"[音量] ; volume\nvalue=4\n", "音量", "4"},
      // The first section of a name and the first key in it.
      {"[音量]\nvalue=1\n[音量]\nvalue=2\n", "音量", "1"},
      {"[音量]\nx=1\n[音量]\nvalue=2\n", "音量", kDefault},
      {"[音量]\nvalue=1\nvalue=2\n", "音量", "1"},
      {"[音量]\nvalue\nvalue=6\n", "音量", "6"},
      // A header without ']' is an ordinary line of the section before it.
      {"[音量\nvalue=1\n", "音量", kDefault},
      {"[语速]\n[音量\nvalue=2\n", "语速", "2"},
      {"[a]b]\nvalue=1\n", "a]b", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "file " << (c.file ? *c.file : "(none)") << ", section " << c.section);
    // Removing the file first makes the nullopt cases really have no file, instead of reading the
    // previous case's bytes.
    QFile::remove(Path());
    if (c.file) WriteBytes(Path(), Utf8ToGbk(*c.file));
    const SettingsFile file(Path());
    // kDefault is ASCII, which GBK encodes unchanged, so converting the expected value also works
    // for the default cases.
    EXPECT_EQ(file.ReadSetting(Utf8ToGbk(c.section), kDefault), Utf8ToGbk(c.expected));
  }
}

// 0x41 ('A') and 0x5D (']') are also trail bytes of double-byte characters: B0 41 and B0 61 are
// two different characters, and 81 5D holds no ']'.
TEST_F(SettingsFileTest, TrailBytesAreNeitherLettersNorBrackets) {
  struct Case {
    std::string file, section, expected;
  };
  // The first three cases show case folding applies only to single-byte letters: the x in the
  // third case matches X, but B0 41 does not match B0 61. The fourth case's header has no closing
  // bracket because its 5D is a trail byte. In the last case, built with the s suffix, a NUL
  // inside the line ends the value, so the read gives 5.
  const Case cases[] = {
      {"[\xB0\x41]\nvalue=5\n", "\xB0\x41", "5"},
      {"[\xB0\x41]\nvalue=5\n", "\xB0\x61", std::string(kDefault)},
      {"[x\xB0\x41]\nvalue=5\n", "X\xB0\x41", "5"},
      {"[\x81\x5D\nvalue=1\n", "\x81\x5D", std::string(kDefault)},
      {"[\xD3\xEF\xCB\xD9]\n[\x81\x5D\nvalue=1\n", std::string(kRateSection), "1"},
      {"[a\x81\x5D]\nvalue=1\n", "a\x81\x5D", "1"},
      {"[\xD2\xF4\xC1\xBF]\nvalue=5\0x\n"s, std::string(kVolumeSection), "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "file " << testing::PrintToString(c.file));
    // WriteBytes truncates, so each case replaces the previous file without removing it first.
    WriteBytes(Path(), c.file);
    const SettingsFile file(Path());
    EXPECT_EQ(file.ReadSetting(c.section, kDefault), c.expected);
  }

  // Writing keeps to the same rules: B0 61 is a section of its own.
  WriteBytes(Path(), "[\xB0\x41]\nvalue=5\n");
  SettingsFile file(Path());
  ASSERT_TRUE(file.WriteSetting("\xB0\x61", "7"));
  // The expected bytes show a second section appended after the first, not the existing value
  // replaced. Its lines end in \n because that is the line end the file already uses.
  EXPECT_EQ(ReadBytes(Path()), "[\xB0\x41]\nvalue=5\n[\xB0\x61]\nvalue=7\n");
}

TEST_F(SettingsFileTest, LongValuesAreCutWithoutSplittingACharacter) {
  const std::string chinese = "\xD6\xD0";  // 中
  std::string manyChinese;
  // 5200 two-byte characters make 10400 bytes, more than any value read back.
  for (int i = 0; i < 5200; ++i) manyChinese += chinese;
  struct Case {
    std::string value, expected;
  };
  // Values over 10239 bytes come back cut to 10239. For manyChinese, bytes 10238 and 10239 form
  // the 5120th character, so keeping 10239 bytes would split it and the read stops at 10238 bytes,
  // which is 5119 whole characters. With a leading x, 10239 bytes hold the x plus 5119 whole
  // characters, so nothing is dropped beyond the cut.
  const Case cases[] = {
      {std::string(10239, 'x'), std::string(10239, 'x')},
      {std::string(12000, 'x'), std::string(10239, 'x')},
      {"x" + manyChinese, "x" + manyChinese.substr(0, 10238)},
      {manyChinese, manyChinese.substr(0, 10238)},  // 10,239 bytes would end on a lead byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value.size() << " bytes");
    WriteBytes(Path(), "[\xD2\xF4\xC1\xBF]\r\nvalue=" + c.value + "\r\n");
    // A fresh SettingsFile per case, so nothing read in an earlier case can carry over.
    EXPECT_EQ(SettingsFile(Path()).ReadSetting(kVolumeSection, kDefault), c.expected);
  }
}

// Files and names are written here in UTF-8 and stored as GBK.
TEST_F(SettingsFileTest, WriteChangesOnlyItsOwnLine) {
  struct Case {
    std::optional<std::string_view> before;  // nullopt: no file
    std::string_view section, value, after;
  };
  // A found value line is rewritten as value=NEW, dropping its spacing, quotes and case but
  // keeping its own line end; for example, '  VALUE = "50"  \r\n' becomes 'value=57\r\n'. Appended
  // lines use the line end already in the file, or CRLF when there is none: "a=1\n[音量]\nx=1" gains
  // "\nvalue=57\n", while "; only" gains "\r\n[音量]\r\nvalue=57\r\n".
  const Case cases[] = {
      {std::nullopt, "音量", "57", "[音量]\r\nvalue=57\r\n"},
      {"", "音量", "57", "[音量]\r\nvalue=57\r\n"},
      // As the Windows profile functions write it.
      {"[音量]\r\nvalue=50\r\n[语速]\r\nvalue=0\r\n[语音库]\r\nvalue=1\r\n", "语速", "-3",
       "[音量]\r\nvalue=50\r\n[语速]\r\nvalue=-3\r\n[语音库]\r\nvalue=1\r\n"},
      {"[Audio]\n  Value = \"50\" \n", "AUDIO", "57", "[Audio]\nvalue=57\n"},
      {"[音量]\nvalue=1\nvalue=2\n", "音量", "57", "[音量]\nvalue=57\nvalue=2\n"},
      // A missing key goes after the last non-blank line of its section.
      {"[音量]\r\nother=1\r\n\r\n[语速]\r\nvalue=0\r\n", "音量", "57",
       "[音量]\r\nother=1\r\nvalue=57\r\n\r\n[语速]\r\nvalue=0\r\n"},
      {"[音量]\n; note\n  \n\n[语速]\n", "音量", "57", "[音量]\n; note\nvalue=57\n  \n\n[语速]\n"},
      {"[音量]", "音量", "57", "[音量]\r\nvalue=57\r\n"},
      {"a=1\n[音量]\nx=1", "音量", "57", "a=1\n[音量]\nx=1\nvalue=57\n"},
      {"[音量]\nx=1\n[音量]\nvalue=1\n", "音量", "57", "[音量]\nx=1\nvalue=57\n[音量]\nvalue=1\n"},
      // A missing section goes at the end, on a line of its own.
      {"[语速]\nvalue=0\n", "音量", "57", "[语速]\nvalue=0\n[音量]\nvalue=57\n"},
      {"[语速]\r\nvalue=0", "音量", "57", "[语速]\r\nvalue=0\r\n[音量]\r\nvalue=57\r\n"},
      {"; only", "音量", "57", "; only\r\n[音量]\r\nvalue=57\r\n"},
      {"[音量\nvalue=1\n", "音量", "57", "[音量\nvalue=1\n[音量]\nvalue=57\n"},
      {"[音量]\nvalue=1\n", " 音量 ", "57", "[音量]\nvalue=57\n"},
      // Everything else stays byte for byte, mixed line ends included.
      {"; top\r\nstray line\r\nvalue=0\r\n[其他]\r\nvalue=9\r\n\r\n\t[ 音量 ] ; volume\r\n; c\r\n"
       "key = 1\n  VALUE = \"50\"  \r\nzzz\r\n   \r\n[语速]\r\nvalue=2",
       "音量", "57",
       "; top\r\nstray line\r\nvalue=0\r\n[其他]\r\nvalue=9\r\n\r\n\t[ 音量 ] ; volume\r\n; c\r\n"
       "key = 1\nvalue=57\r\nzzz\r\n   \r\n[语速]\r\nvalue=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "file " << (c.before ? *c.before : "(none)") << ", section " << c.section);
    QFile::remove(Path());
    if (c.before) WriteBytes(Path(), Utf8ToGbk(*c.before));
    SettingsFile file(Path());
    ASSERT_TRUE(file.WriteSetting(Utf8ToGbk(c.section), c.value));
    EXPECT_EQ(ReadBytes(Path()), Utf8ToGbk(c.after));
    // The object that wrote must also read the new value, not only leave the right bytes on disk.
    EXPECT_EQ(file.ReadSetting(Utf8ToGbk(c.section), kDefault), c.value);
  }
}

TEST_F(SettingsFileTest, ThreeSettingsRoundTrip) {
  SettingsFile file(Path());
  // From no file, the first three writes append three sections in call order. The fourth write
  // rewrites the first section in place, so the final bytes keep the first-write order.
  ASSERT_TRUE(file.WriteSetting(kVolumeSection, "57"));
  ASSERT_TRUE(file.WriteSetting(kRateSection, "-2"));
  ASSERT_TRUE(file.WriteSetting(kVoiceSection, "3"));
  ASSERT_TRUE(file.WriteSetting(kVolumeSection, "100"));
  EXPECT_EQ(ReadBytes(Path()), Utf8ToGbk("[音量]\r\nvalue=100\r\n[语速]\r\nvalue=-2\r\n"
                                         "[语音库]\r\nvalue=3\r\n"));
  // A second object reading the same path checks that the values live in the file and not only in
  // the writing object.
  const SettingsFile reread(Path());
  EXPECT_EQ(reread.ReadSetting(kVolumeSection, "0"), "100");
  EXPECT_EQ(reread.ReadSetting(kRateSection, "0"), "-2");
  EXPECT_EQ(reread.ReadSetting(kVoiceSection, "0"), "3");
  EXPECT_EQ(reread.Path(), Path());
}

TEST_F(SettingsFileTest, RefusedWritesLeaveTheFileAlone) {
  const std::string before = "[\xD2\xF4\xC1\xBF]\r\nvalue=50\r\n";
  struct Case {
    std::string section, value;
  };
  // Refused when the section trims to empty, when the section or value holds CR, LF or NUL, or
  // when the section is not made of whole code page 936 characters. In every case WriteSetting
  // returns false and the bytes stay exactly as before.
  const Case cases[] = {
      {"", "57"},
      {" \t", "57"},
      {std::string(kVolumeSection) + "]\r\n[x", "57"},
      {std::string(kVolumeSection), "5\nvalue=6"},
      {std::string(kVolumeSection), "5\r"},
      {std::string(kVolumeSection), "5\0"s},
      // Not whole code page 936 characters: a lead byte without its trail byte.
      {"\xD2", "57"},
      {"a\xD2", "57"},
      {"\xD2 x", "57"},
      {"\xD2\x7F", "57"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(c.section) << " = " << testing::PrintToString(c.value));
    // Rewritten for every case so each one starts from the same bytes, even if an earlier case had
    // written.
    WriteBytes(Path(), before);
    SettingsFile file(Path());
    EXPECT_FALSE(file.WriteSetting(c.section, c.value));
    EXPECT_EQ(ReadBytes(Path()), before);
  }
}

// These fail for root too.
TEST_F(SettingsFileTest, WritesThatCannotBeDoneFail) {
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.ini"));
  WriteBytes(Path("plain"), "x");
  // Each path fails for root too, since no permission bit is involved: a folder is in the way, a
  // parent is missing, or a parent is a file.
  const QString paths[] = {
      Path("folder.ini"),       // a folder where the file should be
      Path("missing/set.ini"),  // a folder that does not exist
      Path("plain/set.ini"),    // a file where the folder should be
  };
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    SettingsFile file(path);
    EXPECT_FALSE(file.WriteSetting(kVolumeSection, "57"));
    // After a failed write nothing can be read either, so the default comes back.
    EXPECT_EQ(file.ReadSetting(kVolumeSection, kDefault), kDefault);
  }
  EXPECT_TRUE(QFileInfo(Path("folder.ini")).isDir());
  // The missing parent folder is not created here, unlike the configuration folder in
  // FirstWriteMakesTheConfigurationFolder.
  EXPECT_FALSE(QFileInfo::exists(Path("missing")));
  EXPECT_EQ(ReadBytes(Path("plain")), "x");
}

TEST_F(SettingsFileTest, ReadOnlyFolderOrFileIsLeftAlone) {
  const std::string before = "[\xD2\xF4\xC1\xBF]\r\nvalue=50\r\n";
  struct Case {
    const char* what;
    QString path;
    mode_t mode;
  };
  // Mode 0555 stops new files from being created in the folder; mode 0444 stops the file itself
  // from being written.
  const Case cases[] = {{"read-only folder", dir_.path(), 0555}, {"read-only file", Path(), 0444}};
  bool shown = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(Path(), before);
    // Declared inside the loop so the bits are restored at the end of each case. Otherwise the
    // next WriteBytes would meet a read-only file or folder.
    const ModeChange readOnly(c.path, c.mode);
    ASSERT_TRUE(readOnly.Changed());
    // Root ignores these bits, so such a case is passed over. The test reports a skip only when
    // neither case could be shown.
    if (!readOnly.Binds(W_OK)) continue;
    shown = true;
    SettingsFile file(Path());
    EXPECT_FALSE(file.WriteSetting(kVolumeSection, "57"));
    EXPECT_EQ(ReadBytes(Path()), before);
    // The untouched file still reads normally after the refused write.
    EXPECT_EQ(file.ReadSetting(kVolumeSection, kDefault), "50");
  }
  if (!shown) GTEST_SKIP() << "permission bits do not bind this user";
}

TEST_F(SettingsFileTest, UnreadableFileIsNeitherReadNorReplaced) {
  const std::string before = "[\xD2\xF4\xC1\xBF]\r\nvalue=50\r\n";
  WriteBytes(Path(), before);
  {
    const ModeChange writeOnly(Path(), 0200);
    ASSERT_TRUE(writeOnly.Changed());
    if (!writeOnly.Binds(R_OK)) GTEST_SKIP() << "permission bits do not bind this user";
    SettingsFile file(Path());
    EXPECT_EQ(file.ReadSetting(kVolumeSection, kDefault), kDefault);
    // Because the old content could not be read, the write is refused instead of replacing the
    // file with only the new section.
    EXPECT_FALSE(file.WriteSetting(kVolumeSection, "57"));
  }
  EXPECT_EQ(ReadBytes(Path()), before);
}

TEST_F(SettingsFileTest, WholeCodePage936Characters) {
  // As the cases show, a lead byte followed by 40, F4 or FE makes a whole character, while a
  // following 7F, FF, space or end of text does not. 80 and FF stand alone as one-byte characters.
  const struct {
    std::string_view text;
    bool whole;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"\xD2\xF4", true},
      {"\xD2\x40", true},
      {"\x80", true},
      {"\xFF", true},
      {"\x81\xFE", true},
      {"\xD2", false},
      {"a\xD2", false},
      {"\xD2 ", false},
      {"\xD2\x7F", false},
      {"\xD2\xFF", false},
      {"\xD2\xF4\xC1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(IsWholeCodePage936(c.text), c.whole);
  }
}

// 0x80 and 0xFF are characters of one byte: the "]" after them closes the section.
TEST_F(SettingsFileTest, SingleByteHighCharactersRoundTrip) {
  // Writing twice checks that the second write finds the header the first wrote. The final bytes
  // hold a single section, so the ']' after 80 or FF closed it.
  for (const std::string section : {"\x80", "x\xFF", "\x80\xD2\xF4"}) {
    SCOPED_TRACE(testing::PrintToString(section));
    QFile::remove(Path());
    SettingsFile file(Path());
    ASSERT_TRUE(file.WriteSetting(section, "7"));
    ASSERT_TRUE(file.WriteSetting(section, "8"));
    EXPECT_EQ(file.ReadSetting(section, kDefault), "8");
    EXPECT_EQ(ReadBytes(Path()), "[" + section + "]\r\nvalue=8\r\n");
  }
}

// A file that is not settings is left alone: defaults are read, writes are refused, and the
// notice says why.
TEST_F(SettingsFileTest, FileThatCannotBeSettingsIsLeftAlone) {
  const std::string head = "[\xD2\xF4\xC1\xBF]\r\nvalue=50\r\n";
  const QString prefix = QStringLiteral("设置文件无法读取，使用默认设置：");
  struct Case {
    const char* what;
    std::function<void(const QString&)> make;
    QString reason;
  };
  const Case cases[] = {
      {"over 1 MiB",
       [&](const QString& path) {
         // head plus padding comes to kMaxSettingsFileBytes + 1 bytes, one over the limit. The ';'
         // padding forms a single comment line after head.
         WriteBytes(path, head + std::string(kMaxSettingsFileBytes + 1 - head.size(), ';'));
       },
       QStringLiteral("文件过大（超过 1 MB）")},
      {"a folder", [](const QString& path) { QDir().mkdir(path); }, QStringLiteral("不是普通文件")},
      {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0600), 0); },
       QStringLiteral("不是普通文件")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Path(QString::fromUtf8(c.what) + ".ini");
    c.make(path);
    // Size, type and modification time before and after show that the refused write touched
    // nothing.
    const QFileInfo before(path);
    SettingsFile file(path);
    EXPECT_EQ(file.ReadSetting(kVolumeSection, kDefault), kDefault);
    EXPECT_FALSE(file.WriteSetting(kVolumeSection, "57"));
    EXPECT_EQ(file.Notice(), prefix + c.reason);
    const QFileInfo after(path);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.isFile(), before.isFile());
    EXPECT_EQ(after.lastModified(), before.lastModified());
  }
  // Up to the limit the file is read and written.
  WriteBytes(Path(), head + std::string(kMaxSettingsFileBytes - head.size(), ';'));
  SettingsFile file(Path());
  EXPECT_EQ(file.Notice(), "");
  EXPECT_EQ(file.ReadSetting(kVolumeSection, kDefault), "50");
  EXPECT_TRUE(file.WriteSetting(kVolumeSection, "5"));
  EXPECT_EQ(file.ReadSetting(kVolumeSection, kDefault), "5");
  // A missing file is not a notice case: the first write creates it.
  EXPECT_EQ(SettingsFile(Path("missing.ini")).Notice(), "");
}

// Two processes, each writing sections of its own: every write must survive the other's.
TEST_F(SettingsFileTest, ConcurrentWritersLoseNothing) {
  constexpr int kWrites = 30;
  pid_t children[2] = {};
  for (int writer = 0; writer < 2; ++writer) {
    // Each child writes 30 sections named after its writer and index through its own SettingsFile.
    // The children exit with _exit, so they skip the parent's gtest teardown and static
    // destructors.
    children[writer] = ::fork();
    ASSERT_GE(children[writer], 0);
    if (children[writer] == 0) {
      SettingsFile file(Path());
      bool ok = true;
      for (int i = 0; i < kWrites; ++i) {
        // ok sits after && so every write runs even after one fails; putting ok first would
        // short-circuit the remaining writes.
        ok = file.WriteSetting("w" + std::to_string(writer) + "-" + std::to_string(i),
                               std::to_string(i)) &&
             ok;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  // Both children are waited for before the file is read, so all 60 writes are finished.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  SettingsFile file(Path());
  int lost = 0;
  for (int writer = 0; writer < 2; ++writer) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string section = "w" + std::to_string(writer) + "-" + std::to_string(i);
      // Any of the 60 sections that does not read back its own index counts as lost.
      if (file.ReadSetting(section, kDefault) != std::to_string(i)) ++lost;
    }
  }
  EXPECT_EQ(lost, 0);
}

TEST_F(SettingsFileTest, WriteKeepsTheFilesMode) {
  WriteBytes(Path(), "[\xD2\xF4\xC1\xBF]\nvalue=50\n");
  const QByteArray name = QFile::encodeName(Path());
  ASSERT_EQ(::chmod(name.constData(), 0600), 0);
  ASSERT_TRUE(SettingsFile(Path()).WriteSetting(kVolumeSection, "57"));
  struct stat status {};
  ASSERT_EQ(::stat(name.constData(), &status), 0);
  // Masking with 07777 keeps the permission and special bits and drops the file-type bits, so the
  // write must leave exactly 0600.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// The configuration folder lives in a temporary XDG_CONFIG_HOME while these run.
class LocateFileTest : public SettingsFileTest {
 protected:
  // XDG_CONFIG_HOME points at a config folder that does not exist yet, inside the temporary
  // folder. The earlier environment and names are saved for TearDown.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    oldConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    // Kept apart from the value, so that an unset variable is unset again in TearDown instead of
    // being set to empty.
    hadConfigHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    oldOrganization_ = QCoreApplication::organizationName();
    oldApplication_ = QCoreApplication::applicationName();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("config")));
    QCoreApplication::setOrganizationName(QStringLiteral("QuillornTest"));
    QCoreApplication::setApplicationName(QStringLiteral("quillorn"));
  }

  void TearDown() override {
    if (hadConfigHome_) {
      qputenv("XDG_CONFIG_HOME", oldConfigHome_);
    } else {
      qunsetenv("XDG_CONFIG_HOME");
    }
    QCoreApplication::setOrganizationName(oldOrganization_);
    QCoreApplication::setApplicationName(oldApplication_);
  }

  // The path LocateFile is expected to build: the configuration home, then the organization name,
  // then the application name, then set.ini.
  QString ConfigFile() const { return Path("config/QuillornTest/quillorn/set.ini"); }

 private:
  QByteArray oldConfigHome_;
  bool hadConfigHome_ = false;
  QString oldOrganization_, oldApplication_;
};

TEST_F(LocateFileTest, ProgramFolderOrConfigurationFolder) {
  QDir top(dir_.path());
  ASSERT_TRUE(top.mkdir("program"));
  ASSERT_TRUE(top.mkdir("installed"));
  WriteBytes(Path("installed/set.ini"), "");
  WriteBytes(Path("plain"), "");
  struct Case {
    QString programDirectory, expected;
  };
  // A writable program folder gives its set.ini even when that file does not exist yet, and a
  // trailing slash adds nothing. A missing folder, a plain file, an empty string and "/" all fall
  // back to the configuration file.
  const Case cases[] = {
      {Path("program"), Path("program/set.ini")},
      {Path("program") + "/", Path("program/set.ini")},
      {Path("installed"), Path("installed/set.ini")},
      {Path("missing"), ConfigFile()},
      {Path("plain"), ConfigFile()},
      {QString(), ConfigFile()},
      {QStringLiteral("/"), ConfigFile()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programDirectory.toStdString());
    EXPECT_EQ(SettingsFile::LocateFile(c.programDirectory), c.expected);
  }
}

TEST_F(LocateFileTest, ReadOnlyProgramFolder) {
  QDir top(dir_.path());
  ASSERT_TRUE(top.mkdir("empty"));
  ASSERT_TRUE(top.mkdir("installed"));
  WriteBytes(Path("installed/set.ini"), "");
  const ModeChange empty(Path("empty"), 0555);
  const ModeChange installed(Path("installed"), 0555);
  ASSERT_TRUE(empty.Changed() && installed.Changed());
  if (!empty.Binds(W_OK)) GTEST_SKIP() << "permission bits do not bind this user";
  // A read-only folder without set.ini gives the configuration file. One that already holds
  // set.ini keeps it, although the folder is read-only.
  EXPECT_EQ(SettingsFile::LocateFile(Path("empty")), ConfigFile());
  EXPECT_EQ(SettingsFile::LocateFile(Path("installed")), Path("installed/set.ini"));
}

TEST_F(LocateFileTest, FirstWriteMakesTheConfigurationFolder) {
  SettingsFile file(SettingsFile::LocateFile(QString()));
  ASSERT_EQ(file.Path(), ConfigFile());
  // Locating and reading create nothing; the configuration folder appears only on the first write.
  ASSERT_FALSE(QFileInfo::exists(Path("config")));
  EXPECT_EQ(file.ReadSetting(kRateSection, "0"), "0");
  ASSERT_TRUE(file.WriteSetting(kRateSection, "4"));
  // The new file is written with CRLF, since there are no line ends in it to follow.
  EXPECT_EQ(ReadBytes(ConfigFile()), "[\xD3\xEF\xCB\xD9]\r\nvalue=4\r\n");
}

}  // namespace
}  // namespace quillorn
