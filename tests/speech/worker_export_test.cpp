// Exports spread over worker processes, against the same exports made in this process; a
// worker that ends midway, a cancel, a worker program that cannot start; and the frames the
// two sides exchange.
#include <signal.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "speech/platform/installed_engines.h"
#include "speech/platform/worker_pool.h"
#include "speech/platform/worker_protocol.h"
#include "speech/speech_engine.h"
#include "tests/support/wait_until.h"
#include "text/codepage.h"

namespace quillorn {
namespace {

namespace fs = std::filesystem;

// Every sentence kind the voice cuts differently: titles, abbreviations, numbers, a sentence
// longer than one piece, a non-Latin character and an emoji.
std::string LessonText() {
  // The 24 numbered lines make the text last more than 20 seconds and give it many sentences, so
  // the export is cut into many pieces.
  std::string text =
      "Mr. Brown flew to the U.S. on Monday. Prices rose 3.5% last year, the bank said. "
      "It would be naïve to expect more \xF0\x9F\x98\x80 this spring! Was that all? ";
  text +=
      "The committee, which had met every week since the winter began, agreed after a long "
      "discussion that the old bridge, the mill by the river, the school on the hill and the "
      "road that joins them should all be repaired before the autumn rains arrive, and that "
      "the villagers themselves, who know every stone of them, should be asked to help with "
      "the work in whatever way they can. ";
  for (int i = 1; i <= 24; ++i) {
    text += "Line " + std::to_string(i) + " of the lesson is read at an even pace. ";
  }
  return text;
}

// The worker processes of this process that are running now (not ended, not zombies).
std::vector<pid_t> WorkerIds() {
  // Reads /proc/<pid>/stat for each entry; entries without a readable stat file are skipped by the
  // failed getline.
  std::vector<pid_t> ids;
  const std::string parent = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.find("(quillorn-speech)") == std::string::npos) {
      continue;
    }
    // The command name is in parentheses and may itself hold ')', so the fields are read after the
    // last ')', skipping ") "; the next two fields are the state and the parent id.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    // Zombies ("Z") are left out, so a worker that has ended but not been reaped does not count as
    // running.
    if (ppid == parent && state != "Z") ids.push_back(std::stoi(entry.path().filename()));
  }
  return ids;
}

int RunningWorkers() { return static_cast<int>(WorkerIds().size()); }

// Returns -1 when libsndfile cannot open the file; otherwise the frame count over the sample rate,
// e.g. 441000 frames at 22050 Hz gives 20 seconds.
double SecondsOf(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return -1;
  sf_close(file);
  return static_cast<double>(info.frames) / info.samplerate;
}

// What one export gave: the result, errno-style code and new error text, the (position, length)
// pairs of every sentence and word event, and the most workers seen at any sentence event.
struct ExportRun {
  bool ok = false;
  int error = 0;
  std::string message;  // UTF-8
  std::vector<std::pair<int, int>> sentences, words;
  int mostWorkers = 0;  // worker processes seen at once
};

class WorkerExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillorn-workers-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ASSERT_TRUE(engine_.Initialize()) << engine_.GetErrorText();
  }
  void TearDown() override {
    // Clears the plan so no later export in the process goes through it.
    SetExportWorkerPlan(nullptr);
    fs::remove_all(dir_);
  }
  // Plan(0) asks for no workers, the one-process run the worker runs are compared with; the
  // program defaults to the worker FindSpeechWorker finds.
  static ExportWorkerPlan Plan(int workers, std::string program = FindSpeechWorker()) {
    ExportWorkerPlan plan;
    plan.workers = workers;
    plan.minimumPieces = 1;
    plan.program = std::move(program);
    return plan;
  }
  // Voice descriptions are numbered from 1 and held in GBK; the result is the zero-based index
  // SelectVoice takes, or -1 when no voice has that name.
  int VoiceNamed(std::string_view utf8Name) {
    for (int i = 1; i <= engine_.GetVoiceCount(); ++i) {
      if (engine_.GetVoiceDescription(i) == Utf8ToGbk(utf8Name)) return i - 1;
    }
    return -1;
  }
  // Exports `text` with `plan`; `onSentence` runs at each sentence event with its number.
  ExportRun Export(const ExportWorkerPlan& plan, const std::string& path, const std::string& text,
                   std::function<void(int)> onSentence = {},
                   const std::atomic<bool>* cancelled = nullptr) {
    // The plan is passed by address, so the caller's plan must stay alive until ExportToFile below
    // returns.
    SetExportWorkerPlan(&plan);
    ExportRun run;
    std::mutex mutex;
    // Reads arguments 2 and 3 as int32, giving -1 for one that is absent or of another type, so an
    // odd event shows up in the comparison instead of throwing.
    const auto span = [](const std::vector<EventArgument>& a) {
      const auto at = [&](std::size_t i) {
        const auto* v = i < a.size() ? std::get_if<std::int32_t>(&a[i]) : nullptr;
        return v ? *v : -1;
      };
      return std::pair{at(2), at(3)};
    };
    engine_.SetEventHandler(kEventSentence, [&](int, const std::vector<EventArgument>& a) {
      int number = 0;
      {
        std::lock_guard lock(mutex);
        run.sentences.push_back(span(a));
        number = static_cast<int>(run.sentences.size());
        // /proc is scanned at every sentence event, so mostWorkers is the peak seen at those
        // moments only.
        run.mostWorkers = std::max(run.mostWorkers, RunningWorkers());
      }
      // Runs after the lock is released, so a callback that kills a worker or cancels the export
      // does not hold the mutex.
      if (onSentence) onSentence(number);
    });
    engine_.SetEventHandler(kEventWord, [&](int, const std::vector<EventArgument>& a) {
      std::lock_guard lock(mutex);
      run.words.push_back(span(a));
    });
    // Only the error text added during this export is kept: the text past its length before the
    // export.
    const std::size_t errorsBefore = engine_.GetErrorText().size();
    run.ok = engine_.ExportToFile(path, Utf8ToGbk(text), &run.error, cancelled);
    run.message =
        Utf16ToUtf8(GbkToUtf16(std::string_view(engine_.GetErrorText()).substr(errorsBefore)));
    // The handlers capture `run` and `mutex`, locals of this call, so they are removed before
    // returning.
    engine_.SetEventHandler(kEventSentence, {});
    engine_.SetEventHandler(kEventWord, {});
    return run;
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  std::string Contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Sorted so the comparison does not depend on directory order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  SpeechEngine engine_;
  fs::path dir_;
};

TEST_F(WorkerExportTest, WorkersGiveTheSameSpeechAndEventsAsOneProcess) {
  const std::string text = LessonText();
  struct Case {
    const char* voice;
    const char* file;
  };
  for (const Case& c : {Case{"English (Great Britain)", "lesson.wav"},
                        Case{"English (US, kal16) \u2014 Flite", "lesson.ogg"}}) {
    SCOPED_TRACE(c.voice);
    const int voice = VoiceNamed(c.voice);
    ASSERT_GE(voice, 0);
    ASSERT_TRUE(engine_.SelectVoice(voice));
    const std::string alone = File(std::string("alone-") + c.file);
    const std::string spread = File(std::string("spread-") + c.file);
    // The same text with no workers and then with two, into separate files in the same format.
    const ExportRun one = Export(Plan(0), alone, text);
    const ExportRun two = Export(Plan(2), spread, text);
    ASSERT_TRUE(one.ok) << one.message;
    ASSERT_TRUE(two.ok) << two.message;
    EXPECT_EQ(one.mostWorkers, 0);
    // Two workers running at once at some sentence event shows the export was truly spread over
    // both.
    EXPECT_EQ(two.mostWorkers, 2);
    // The sentences in order, each once, and the same words reported.
    EXPECT_EQ(two.sentences, one.sentences);
    EXPECT_EQ(two.words, one.words);
    EXPECT_GE(one.sentences.size(), 30u);
    const double seconds = SecondsOf(alone);
    EXPECT_GT(seconds, 20.0);
    // Allows 2% of the length: for a 25-second lesson the spread file must last between 24.5 and
    // 25.5 seconds.
    EXPECT_NEAR(SecondsOf(spread), seconds, seconds * 0.02);
  }
  // Workers are counted after both exports, so none may be left running once an export has
  // finished.
  EXPECT_TRUE(testing::WaitUntil([] { return RunningWorkers() == 0; }));
}

TEST_F(WorkerExportTest, AWorkerThatEndsFailsTheExportWithTheReasonAndEndsTheOthers) {
  const std::string path = File("lesson.wav");
  // A file already in place; after a failed export it must keep these bytes and no other file may
  // be left beside it.
  std::ofstream(path) << "the old lesson";
  struct Case {
    std::string name;
    ExportWorkerPlan plan;
    bool killMidway;
    std::string reason;
  };
  const std::vector<Case> cases = {
      // Ends as soon as it starts, before answering anything.
      {"exits", Plan(2, "/bin/false"), false, "意外结束（退出码 1）"},
      // Killed while the export is under way.
      {"killed", Plan(2), true, "意外结束（被信号 9 终止）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool killed = false;
    const ExportRun run = Export(c.plan, path, LessonText(), [&](int sentence) {
      // Only the "killed" case acts, once, at the third sentence, killing the first worker found.
      if (!c.killMidway || sentence != 3) return;
      const std::vector<pid_t> ids = WorkerIds();
      if (ids.empty()) return;
      killed = ::kill(ids.front(), SIGKILL) == 0;
    });
    EXPECT_FALSE(run.ok);
    // An error code of 0 with a false result marks a failure that is not an errno-style one.
    EXPECT_EQ(run.error, 0);
    EXPECT_NE(run.message.find("语音合成进程"), std::string::npos) << run.message;
    // The message must hold the text above, which is common to both cases, and the reason given
    // for each case.
    EXPECT_NE(run.message.find(c.reason), std::string::npos) << run.message;
    if (c.killMidway) {
      EXPECT_TRUE(killed);
      // Fewer than 30 sentences shows the export stopped early and did not go on without the
      // killed worker.
      EXPECT_LT(run.sentences.size(), 30u);
    }
    EXPECT_TRUE(testing::WaitUntil([] { return RunningWorkers() == 0; }));
    EXPECT_EQ(Contents(path), "the old lesson");
    EXPECT_EQ(Names(), std::vector<std::string>{"lesson.wav"});
  }
}

TEST_F(WorkerExportTest, ACancelEndsEveryWorkerAndKeepsTheOldFile) {
  const std::string path = File("lesson.wav");
  std::ofstream(path) << "the old lesson";
  std::atomic<bool> cancelled = false;
  // A second engine made from engine_, used to purge the speech while the export is running.
  SpeechEngine purger(engine_);
  const ExportRun run = Export(
      Plan(2), path, LessonText(),
      [&](int sentence) {
        if (sentence != 2) return;
        // Set before the purge, so the export sees the flag when the voice leaves the text.
        cancelled = true;
        purger.SpeakWithProgress("", kSpeakPurgeBefore | kSpeakAsync, {}, false);
      },
      &cancelled);
  EXPECT_FALSE(run.ok);
  // A cancel is told apart from a failure by ECANCELED, where the killed worker above gave 0.
  EXPECT_EQ(run.error, ECANCELED);
  EXPECT_EQ(run.mostWorkers, 2);
  // The workers are ended as the voice leaves the text, which may be just after the export
  // returns.
  EXPECT_TRUE(
      testing::WaitUntil([] { return RunningWorkers() == 0; }, std::chrono::milliseconds(5000)));
  EXPECT_EQ(Contents(path), "the old lesson");
  EXPECT_EQ(Names(), std::vector<std::string>{"lesson.wav"});
}

TEST_F(WorkerExportTest, WithoutTheWorkerProgramTheExportIsMadeHere) {
  const std::string path = File("lesson.wav");
  // The named program does not exist in the test folder, so the export must be made in this
  // process: it succeeds with no workers seen and a full-length file.
  const ExportRun run = Export(Plan(2, (dir_ / "no-such-worker").string()), path, LessonText());
  EXPECT_TRUE(run.ok) << run.message;
  EXPECT_EQ(run.mostWorkers, 0);
  EXPECT_GT(SecondsOf(path), 20.0);
}

TEST(WorkerPoolTest, AWorkerThatEndsWhileIdleFailsThePiecesThatFollow) {
  SynthesisEngine* local = InstalledEngines::Instance();
  ASSERT_NE(local, nullptr);
  std::string error;
  auto pool = WorkerPool::Start(*local, 2, FindSpeechWorker(), error);
  ASSERT_NE(pool, nullptr) << error;
  // The default voice's identifier with the values 175 and 100.
  const SynthesisSettings settings{local->Voices()[local->DefaultVoice()].identifier, 175, 100};
  // Polls TakeWhole in 50 ms slices for up to 20 seconds, and gives a failed result reading "no
  // answer" if nothing arrives.
  const auto whole = [](SynthesisStream& stream) {
    SynthesisResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stream.TakeWhole(result, std::chrono::milliseconds(50))) {
      if (std::chrono::steady_clock::now() > deadline) {
        result.failure = "no answer";
        break;
      }
    }
    return result;
  };
  // Both workers answer, then one is killed with nothing to do.
  for (int i = 0; i < 2; ++i) {
    // Two pieces in a row, one for each worker, before any worker is killed.
    const SynthesisResult result = whole(*pool->Synthesize("One piece.", settings, true, false));
    EXPECT_TRUE(result.ok) << result.failure;
    EXPECT_GT(result.samples.size(), 1000u);
  }
  // Kills the first worker while it has nothing to do.
  ASSERT_EQ(::kill(pool->WorkerIds().front(), SIGKILL), 0);
  for (int i = 0; i < 3; ++i) {
    const SynthesisResult result =
        whole(*pool->Synthesize("Another piece.", settings, true, false));
    EXPECT_FALSE(result.ok);
    // Every later piece fails with the same message naming worker 1; none is passed on to the
    // worker still alive.
    EXPECT_EQ(result.failure, "语音合成进程 1 意外结束（被信号 9 终止）");
  }
  // Destroying the pool must end the worker still alive, as the count that follows checks.
  pool.reset();
  EXPECT_TRUE(testing::WaitUntil([] { return RunningWorkers() == 0; }));
}

TEST(WorkerProtocolTest, FramesGoThroughAndDamagedOnesAreRefused) {
  int ends[2];
  // A connected stream pair stands in for the pipe between the test process and a worker.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  PieceRequest request;
  request.id = 7;
  request.settings = {"gmw/en", 210, 80};
  request.endPause = true;
  request.utf8 = "It would be naïve.";
  ASSERT_TRUE(WritePieceRequest(ends[0], request));
  PieceRequest got;
  ASSERT_TRUE(ReadPieceRequest(ends[1], got));
  EXPECT_EQ(got.id, 7u);
  EXPECT_EQ(got.settings, request.settings);
  EXPECT_TRUE(got.endPause);
  EXPECT_EQ(got.utf8, request.utf8);

  PieceReply reply;
  reply.id = 7;
  reply.result.ok = false;
  reply.result.failure = "no voice";
  reply.result.events = {{EngineEvent::kSentence, 1, 0, 0}, {EngineEvent::kWord, 4, 5, 1234}};
  // The extreme sample values check that the full 16-bit range comes back unchanged.
  reply.result.samples = {0, -32768, 32767, 5};
  ASSERT_TRUE(WritePieceReply(ends[1], reply));
  PieceReply back;
  ASSERT_TRUE(ReadPieceReply(ends[0], back));
  EXPECT_EQ(back.id, 7u);
  EXPECT_FALSE(back.result.ok);
  EXPECT_EQ(back.result.failure, "no voice");
  ASSERT_EQ(back.result.events.size(), 2u);
  EXPECT_EQ(back.result.events[1].kind, EngineEvent::kWord);
  EXPECT_EQ(back.result.events[1].sample, 1234);
  EXPECT_EQ(back.result.samples, reply.result.samples);

  // A reply where a request is due, a frame cut short, and a frame that claims more than any
  // piece can hold.
  ASSERT_TRUE(WritePieceReply(ends[1], reply));
  // A reply read where a request is due must be refused.
  EXPECT_FALSE(ReadPieceRequest(ends[0], got));
  ::close(ends[0]);
  ::close(ends[1]);
  struct Damaged {
    const char* name;
    std::string bytes;
    bool endsEarly;  // the stream ends inside the frame: the other side has gone
  };
  const std::string tag = "QSWR";
  // Builds a frame header: the tag, then a 4-byte tail and an 8-byte size copied as raw host-order
  // bytes.
  const auto header = [&](std::uint32_t tail, std::uint64_t size) {
    std::string bytes = tag;
    bytes.append(reinterpret_cast<const char*>(&tail), 4);
    bytes.append(reinterpret_cast<const char*>(&size), 8);
    return bytes;
  };
  // "Too large" claims 2^40 bytes and must be refused at once from its header; "tail beyond the
  // body" gives a tail of 64 with a body of 8.
  for (const Damaged& d :
       {Damaged{"empty", "", true}, Damaged{"half a header", tag, true},
        Damaged{"body cut short", header(0, 100) + "abc", true},
        Damaged{"too large", header(0, std::uint64_t{1} << 40), false},
        Damaged{"tail beyond the body", header(64, 8) + std::string(8, '\0'), false},
        Damaged{"odd tail", header(3, 3) + "abc", false}}) {
    SCOPED_TRACE(d.name);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ASSERT_EQ(::write(ends[1], d.bytes.data(), d.bytes.size()),
              static_cast<ssize_t>(d.bytes.size()));
    ::close(ends[1]);
    bool ended = false;
    EXPECT_FALSE(ReadPieceReply(ends[0], back, &ended));
    // `ended` must be set only when the stream ends inside the frame; a complete but invalid frame
    // is refused with it left false.
    EXPECT_EQ(ended, d.endsEarly);
    ::close(ends[0]);
  }
}

}  // namespace
}  // namespace quillorn
