/*
 * Tests SpeechEngine on every speech platform. The cases cover listing and selecting voices by
 * position, sentence events during export, and exports to WAV and compressed formats checked
 * against libsndfile, sox and the espeak-ng or flite programs. They also cover failures of export
 * and initialisation, with their messages and errno. Each test gets a freshly initialised engine_
 * from SetUp and a TempDir that is removed on destruction. Tests that need real audio files skip
 * the fake platform with SKIP_ON_FAKE, while others branch on IsFake and inspect fake_->Files
 * instead.
 */
#include "speech/speech_engine.h"

#include <cerrno>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "speech/platform/speech_platform.h"
#include "tests/support/platform_test.h"
#include "tests/support/wav_header.h"
#include "text/codepage.h"

namespace quillorn {
namespace {

namespace fs = std::filesystem;

// A folder named from the process id and a per-process counter, so that test processes and several
// TempDirs in one process do not collide. It is removed with all its contents on destruction.
class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("quillorn-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  // File("") gives the folder itself with a trailing separator, which the failure tests use as a
  // target that is a directory.
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

struct Recorded {
  std::mutex mutex;
  std::vector<std::vector<int>> calls;  // arguments of each call, context first
  // Arguments that are not 32-bit integers become -1, so each call keeps its argument count. The
  // vector is built locally, so the lock is held only for the push.
  void Add(int context, const std::vector<EventArgument>& arguments) {
    std::vector<int> call{context};
    for (const EventArgument& a : arguments) {
      const auto* value = std::get_if<std::int32_t>(&a);
      call.push_back(value ? *value : -1);
    }
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }
  // The handler captures this, so a Recorded must outlive every engine that holds its handler.
  VoiceEventHandler Handler() {
    return [this](int context, const std::vector<EventArgument>& a) { Add(context, a); };
  }
};

// On every platform; the tests of real files skip the fake one.
class SpeechEngineTest : public testing::PlatformTest {
 protected:
  // Every test needs an initialised engine, and a failure stops the test showing the engine's
  // error text.
  void SetUp() override {
    PlatformTest::SetUp();
    engine_ = std::make_unique<SpeechEngine>();
    ASSERT_TRUE(engine_->Initialize()) << engine_->GetErrorText();
  }
  // Destroys the engine before PlatformTest::TearDown, the reverse of the order in SetUp.
  void TearDown() override {
    engine_.reset();
    PlatformTest::TearDown();
  }
  std::unique_ptr<SpeechEngine> engine_;
  TempDir dir_;
};
QUILLORN_ON_EVERY_PLATFORM(SpeechEngineTest);

#define SKIP_ON_FAKE() \
  if (IsFake()) GTEST_SKIP() << "real files only"

// GetVoiceDescription gives an empty string at 0 and at count+1, while SelectVoice takes 0 and
// count-1 and refuses -1 and count.
TEST_P(SpeechEngineTest, ListsAndSelectsVoicesByPosition) {
  const int count = engine_->GetVoiceCount();
  ASSERT_GT(count, 3);
  EXPECT_EQ(engine_->GetVoiceDescription(0), "");
  EXPECT_EQ(engine_->GetVoiceDescription(count + 1), "");
  EXPECT_EQ(engine_->GetVoiceDescription(1), engine_->GetVoiceDescription(1));  // stable order
  EXPECT_NE(engine_->GetVoiceDescription(1), engine_->GetVoiceDescription(2));
  EXPECT_TRUE(engine_->SelectVoice(0));
  EXPECT_TRUE(engine_->SelectVoice(count - 1));
  EXPECT_FALSE(engine_->SelectVoice(-1));
  EXPECT_FALSE(engine_->SelectVoice(count));
}

TEST_P(SpeechEngineTest, SentenceEventsDuringExportCarryPositionAndLength) {
  Recorded sentences, replaced;
  // A second handler for the same event replaces the first, and 11 is not an event the engine
  // delivers, so replaced must stay empty.
  engine_->SetEventHandler(kEventSentence, replaced.Handler());
  engine_->SetEventHandler(kEventSentence, sentences.Handler());  // replaces the first
  engine_->SetEventHandler(11, replaced.Handler());               // no such event
  const std::string path = dir_.File("two.wav");
  ASSERT_TRUE(engine_->ExportToFile(path, "Hello there. How are you today?"));
  ASSERT_EQ(sentences.calls.size(), 2u);
  EXPECT_EQ(sentences.calls[0][0], 0);  // context value
  // After the context come two stream values, then character position and length. "Hello there."
  // spans 0 to 12, and "How are you today?" starts at 13 with length 18.
  EXPECT_EQ(std::vector<int>(sentences.calls[0].begin() + 3, sentences.calls[0].end()),
            (std::vector<int>{0, 12}));
  EXPECT_EQ(std::vector<int>(sentences.calls[1].begin() + 3, sentences.calls[1].end()),
            (std::vector<int>{13, 18}));
  EXPECT_LT(sentences.calls[0][2], sentences.calls[1][2]);  // stream positions grow
  EXPECT_TRUE(replaced.calls.empty());
}

TEST_P(SpeechEngineTest, ExportWritesMuLawStereoMatchingTheEngineOwnDuration) {
  SKIP_ON_FAKE();
  const std::string text =
      "Reading aloud helps. The quick brown fox jumps over the lazy dog, twice! Is it done?";
  const std::string path = dir_.File("out.wav");
  ASSERT_TRUE(engine_->ExportToFile(path, text));
  const testing::WavHeader header = testing::ReadWavHeader(path);
  ASSERT_TRUE(header.ok);
  // Format tag 7 is mu-law. 44,100 Hz × 2 channels × 1 byte gives 88,200 bytes a second, in 2-byte
  // frames.
  EXPECT_EQ(header.formatTag, 7);
  EXPECT_EQ(header.channels, 2);
  EXPECT_EQ(header.sampleRate, 44100);
  EXPECT_EQ(header.bitsPerSample, 8);
  EXPECT_EQ(header.blockAlign, 2);
  EXPECT_EQ(header.bytesPerSecond, 88200);

  const std::string reference = dir_.File("reference.wav");
  if (IsFlite()) {
    // The export hands Flite one sentence at a time; the flite program, given the same
    // sentences one by one with the platform's first voice (slt), takes as long in all.
    double seconds = 0;
    for (const char* sentence :
         {"Reading aloud helps.", "The quick brown fox jumps over the lazy dog, twice!",
          "Is it done?"}) {
      const std::string command =
          "flite -voice slt -o '" + reference + "' -t '" + std::string(sentence) + "'";
      ASSERT_EQ(std::system(command.c_str()), 0);
      const testing::WavHeader own = testing::ReadWavHeader(reference);
      ASSERT_TRUE(own.ok);
      seconds += own.Seconds();
    }
    // The export must last within 2 % of the sum of the three reference lengths.
    EXPECT_NEAR(header.Seconds(), seconds, seconds * 0.02);
    return;
  }
  // The text holds no single quote, so wrapping it in single quotes keeps it one shell argument.
  // espeak-ng reads the whole text at once.
  const std::string command = "espeak-ng -w '" + reference + "' '" + text + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const testing::WavHeader own = testing::ReadWavHeader(reference);
  ASSERT_TRUE(own.ok);
  EXPECT_NEAR(header.Seconds(), own.Seconds(), own.Seconds() * 0.02);
}

// What libsndfile reads of a file: its major format, rate, channels and length in seconds.
struct SndfileInfo {
  bool ok = false;
  int majorFormat = 0, sampleRate = 0, channels = 0;
  double seconds = 0;
};
// Opens the file only to read its header. sf_open fills SF_INFO, the file is closed at once, and
// seconds is frames divided by rate. A file libsndfile cannot open gives ok false.
SndfileInfo ReadWithLibsndfile(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  sf_close(file);
  return {true, info.format & SF_FORMAT_TYPEMASK, info.samplerate, info.channels,
          static_cast<double>(info.frames) / info.samplerate};
}

// The length sox measures of the whole audio ("Length (seconds)" of its stat effect); -1 when
// sox cannot read it. Debian's sox has no Opus reader, so an Opus file is decoded by opusdec,
// the reference decoder, first.
double SoxSeconds(const std::string& path) {
  // sox's stat effect writes its report to standard error, hence 2>&1.
  std::string command = "sox '" + path + "' -n stat 2>&1";
  if (path.ends_with(".opus")) {
    // The decoded WAV is written beside the Opus file inside the TempDir, so it is removed with
    // it.
    command = "opusdec --quiet '" + path + "' '" + path + ".decoded.wav' && sox '" + path +
              ".decoded.wav' -n stat 2>&1";
  }
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string output;
  char block[512];
  while (std::fgets(block, sizeof block, pipe) != nullptr) output += block;
  // Any nonzero exit status of the pipeline counts as unreadable.
  if (::pclose(pipe) != 0) return -1;
  const std::size_t at = output.find("Length (seconds):");
  // 17 is the length of "Length (seconds):", so atof starts at the number that follows it.
  return at == std::string::npos ? -1 : std::atof(output.c_str() + at + 17);
}

TEST_P(SpeechEngineTest, EachFormatIsReadByLibsndfileAndSoxWithTheWavsDuration) {
  SKIP_ON_FAKE();
  std::string text;  // about 15 s, so that an encoder's padding stays far below 1 %
  // Twelve sentences of "This is sentence number N. ", so each export must raise exactly 12
  // sentence events.
  for (int i = 1; i <= 12; ++i) text += "This is sentence number " + std::to_string(i) + ". ";
  const std::string wav = dir_.File("lesson.wav");
  ASSERT_TRUE(engine_->ExportToFile(wav, text));
  const SndfileInfo reference = ReadWithLibsndfile(wav);
  ASSERT_TRUE(reference.ok);
  ASSERT_GT(reference.seconds, 10);
  // sox and libsndfile must agree on the WAV within 10 ms before it serves as the reference.
  EXPECT_NEAR(SoxSeconds(wav), reference.seconds, 0.01);

  const struct {
    const char* name;
    int majorFormat, sampleRate;
  } formats[] = {{"lesson.mp3", SF_FORMAT_MPEG, 22050},
                 {"lesson.ogg", SF_FORMAT_OGG, 22050},
                 {"lesson.opus", SF_FORMAT_OGG, 24000},
                 {"Lesson.FLAC", SF_FORMAT_FLAC, 22050}};
  // The extension picks the format even in mixed case, as "Lesson.FLAC" shows. Each output is
  // mono, at 22,050 Hz except Opus at 24,000 Hz, and must last within 1 % of the WAV for both
  // readers.
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    const std::string path = dir_.File(format.name);
    Recorded sentences;
    engine_->SetEventHandler(kEventSentence, sentences.Handler());
    int error = -1;
    ASSERT_TRUE(engine_->ExportToFile(path, text, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(sentences.calls.size(), 12u);  // progress as for WAV
    const SndfileInfo info = ReadWithLibsndfile(path);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.majorFormat, format.majorFormat);
    EXPECT_EQ(info.sampleRate, format.sampleRate);
    EXPECT_EQ(info.channels, 1);
    EXPECT_NEAR(info.seconds, reference.seconds, reference.seconds * 0.01);
    EXPECT_NEAR(SoxSeconds(path), reference.seconds, reference.seconds * 0.01);
    if (format.majorFormat == SF_FORMAT_MPEG) {  // 48 kbit/s: 6,000 bytes a second
      // Within 10 % of 6,000 bytes a second: 15 s of reference gives 90,000 ± 9,000 bytes.
      EXPECT_NEAR(static_cast<double>(fs::file_size(path)), reference.seconds * 6000,
                  reference.seconds * 600);
    }
  }
  EXPECT_EQ(engine_->GetErrorText(), "");
}

TEST_P(SpeechEngineTest, EachFormatThatCannotBeWrittenFailsWithTheReason) {
  SKIP_ON_FAKE();
  // Every compressed format must give the same message and the matching errno: ENOENT for a
  // missing folder, EISDIR for a folder in the target's place, ENOSPC for a full device.
  for (const char* extension : {".mp3", ".ogg", ".opus", ".flac"}) {
    SCOPED_TRACE(extension);
    // A full disk: a link with the format's name to /dev/full, which is written in place.
    const std::string full = dir_.File(std::string("full") + extension);
    fs::create_symlink("/dev/full", full);
    const struct {
      std::string path;
      int error;
    } cases[] = {{dir_.File(std::string("missing/folder/x") + extension), ENOENT},
                 {dir_.File(std::string("folder") + extension), EISDIR},
                 {full, ENOSPC}};
    // cases[1] is made a real directory so that its export meets EISDIR.
    fs::create_directory(cases[1].path);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path);
      // A fresh engine for each case, so GetErrorText shows only this export's failure.
      SpeechEngine engine;
      ASSERT_TRUE(engine.Initialize());
      int error = -1;
      EXPECT_FALSE(engine.ExportToFile(c.path, "This cannot be written anywhere.", &error));
      EXPECT_EQ(engine.GetErrorText(), WriteFileFailedMessage());
      EXPECT_EQ(error, c.error);
    }
  }
}

TEST_P(SpeechEngineTest, ExportReplacesAnExistingFileAndTwoExportsGiveTwoFiles) {
  // The fake platform keeps exported files in memory by path. A second export to first.wav
  // replaces that entry, leaving two files.
  if (IsFake()) {
    ASSERT_TRUE(engine_->ExportToFile("/x/first.wav", "One sentence."));
    ASSERT_TRUE(engine_->ExportToFile("/x/first.wav", "Now two words."));
    ASSERT_TRUE(engine_->ExportToFile("/x/second.wav", "One."));
    const auto files = fake_->Files();
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at("/x/first.wav").size(), 300u);  // the second export replaced the first
    EXPECT_EQ(files.at("/x/second.wav").size(), 100u);
    return;
  }
  const std::string first = dir_.File("first.wav"), second = dir_.File("second.wav");
  {
    // An old file of 500,000 bytes, far longer than the export. A smaller size afterwards shows
    // the file was replaced, not just overwritten at its start.
    std::ofstream old(first);
    old << std::string(500000, 'x');
  }
  ASSERT_TRUE(engine_->ExportToFile(first, "One sentence."));
  ASSERT_TRUE(engine_->ExportToFile(second, "Another, longer sentence than the first one."));
  const testing::WavHeader a = testing::ReadWavHeader(first), b = testing::ReadWavHeader(second);
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  EXPECT_LT(fs::file_size(first), 500000u);
  // The longer text gives longer audio, so the two files come from different exports.
  EXPECT_GT(b.Seconds(), a.Seconds());
  EXPECT_EQ(engine_->GetErrorText(), "");
}

TEST_P(SpeechEngineTest, AFileThatCannotBeWrittenFailsTheExport) {
  const Text message = WriteFileFailedMessage();
  EXPECT_EQ(message, Utf8ToGbk("写入语音文件失败！"));
  // With the system's reason, where the system gave one.
  struct Case {
    std::string path;
    int error;
  };
  // The fake platform has one unwritable path and reports no errno (0). The real cases are a
  // missing folder (ENOENT), the TempDir folder itself (EISDIR) and /dev/full (ENOSPC).
  const std::vector<Case> cases =
      IsFake() ? std::vector<Case>{{"/unwritable/x.wav", 0}}
               : std::vector<Case>{{dir_.File("missing/folder/x.wav"), ENOENT},
                                   {dir_.File(""), EISDIR},
                                   {"/dev/full", ENOSPC}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SpeechEngine engine;
    ASSERT_TRUE(engine.Initialize());
    int error = -1;
    EXPECT_FALSE(engine.ExportToFile(c.path, "This cannot be written anywhere.", &error));
    EXPECT_EQ(engine.GetErrorText(), message);
    EXPECT_EQ(error, c.error);
  }
}

TEST_P(SpeechEngineTest, ACancelledExportKeepsNothingAndLeavesTheOldFile) {
  const std::string path = IsFake() ? "/x/lesson.wav" : dir_.File("lesson.wav");
  ASSERT_TRUE(engine_->ExportToFile(path, "The lesson as it was."));
  const auto contents = [&] {
    if (IsFake()) return fake_->Files().at(path);
    std::ifstream in(path, std::ios::binary);
    return ByteArray(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const ByteArray before = contents();
  // Cancelled midway, as the window does when it closes: the flag is set and the speech purged
  // (here from the second sentence's event, so that the export is surely under way).
  std::atomic<bool> cancelled = false;
  // The purge goes through a second SpeechEngine made from engine_ and is called from inside
  // engine_'s own event handler.
  SpeechEngine purger(*engine_);
  int sentences = 0;
  engine_->SetEventHandler(kEventSentence, [&](int, const std::vector<EventArgument>&) {
    // Only the second sentence event acts, so at least one sentence has been exported before the
    // cancel.
    if (++sentences != 2) return;
    cancelled = true;
    purger.SpeakWithProgress("", kSpeakPurgeBefore | kSpeakAsync, {}, false);
  });
  std::string text;
  // 200 sentences keep the export far from its end when the cancel arrives.
  for (int i = 0; i < 200; ++i) text += "This is sentence number " + std::to_string(i) + ". ";
  int error = 0;
  // A cancelled export returns false with ECANCELED, and the file from the first export must be
  // byte for byte unchanged.
  EXPECT_FALSE(engine_->ExportToFile(path, text, &error, &cancelled));
  EXPECT_LT(sentences, 200);
  EXPECT_EQ(error, ECANCELED);
  EXPECT_EQ(contents(), before);
  if (!IsFake()) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"lesson.wav"});  // no partial file left
  }
}

TEST_P(SpeechEngineTest, WithoutAVoiceTheExportFailsToBindTheStream) {
  // Without Initialize there is no voice, so the export fails at binding its stream with that
  // message, and the voice count is 0.
  SpeechEngine engine;  // never initialised: no voice
  EXPECT_FALSE(engine.ExportToFile("/tmp/quillorn-never.wav", "text"));
  EXPECT_EQ(engine.GetErrorText(), Utf8ToGbk("语音文件流绑定文Speakvoice失败！"));
  EXPECT_EQ(engine.GetVoiceCount(), 0);
}

TEST_P(SpeechEngineTest, RefusedComponentFailsInitializeWithOneMessage) {
  // Refusing the voice ProgId makes Initialize fail. All ProgIds are accepted again before the
  // checks, so later tests are unaffected.
  CurrentSpeechPlatform().RefuseProgId(kProgIdVoice);
  SpeechEngine engine;
  EXPECT_FALSE(engine.Initialize());
  CurrentSpeechPlatform().AcceptAllProgIds();
  EXPECT_EQ(engine.GetErrorText(), CreateVoiceFailedMessage());
  EXPECT_EQ(engine.GetVoiceCount(), 0);
}

TEST_P(SpeechEngineTest, RefusedFileStreamFailsTheExport) {
  SpeechEngine engine;
  ASSERT_TRUE(engine.Initialize());
  // The voice exists here, but the file-stream object cannot be created, which gives its own
  // message.
  CurrentSpeechPlatform().RefuseProgId(kProgIdFileStream);
  EXPECT_FALSE(engine.ExportToFile("/tmp/quillorn-never.wav", "text"));
  CurrentSpeechPlatform().AcceptAllProgIds();
  EXPECT_EQ(engine.GetErrorText(), Utf8ToGbk("初始化语音文件流失败！"));
}

}  // namespace
}  // namespace quillorn
