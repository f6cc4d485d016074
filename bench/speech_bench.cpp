// The speech measurements (export times are the best of three runs):
//   export of a 12 KB and a 120 KB English text through quillorn-cli, against espeak-ng -w alone
//   and espeak-ng -w followed by sox, with the peak memory of each process;
//   each export format (WAV, MP3, Ogg Vorbis, Opus, FLAC) on a 120 KB text: time, memory, size;
//   the time from Speak to the first sample handed to the sound output, idle and while a 120 KB
//   export runs;
//   how far each reported word lags the sound, recorded from the sink's monitor;
//   how soon a rate, volume or voice change made during a reading is heard.
// Run it through scripts/bench, which starts the private sound server.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/command_run.h"
#include "speech/platform/espeak_voice.h"
#include "speech/platform/speech_platform.h"
#include "speech/speech_engine.h"
#include "tests/support/pulse_recorder.h"
#include "tests/support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using quillorn::testing::WaitUntil;

constexpr std::string_view kParagraph =
    "The river ran quietly past the old mill, where the miller's children used to play on summer "
    "evenings. Nobody remembers exactly when the wheel stopped turning, but everyone agrees that "
    "the village changed after that. Some families moved to the city, looking for work in the "
    "new factories; others stayed and planted orchards on the hills. Today, visitors walk along "
    "the water and read the signs that tell the story of the place. Is it a sad story? Not "
    "really! It is a story about people who found new ways to live, again and again. ";

std::string EnglishText(std::size_t bytes) {
  return quillorn::bench::ChapteredText(kParagraph, bytes);
}

using quillorn::bench::CommandRun;
using quillorn::bench::RunCommand;
using Run = CommandRun;

// The fastest of three runs, with the least CPU time of the three: this machine's other load
// comes and goes. `output`, when given, is removed before each run, so that no run pays for
// freeing the file an earlier one wrote.
Run Best(const std::vector<std::string>& argv, const std::string& output = "") {
  const auto run = [&] {
    if (!output.empty()) fs::remove(output);
    return RunCommand(argv);
  };
  Run best = run();
  for (int i = 0; i < 2; ++i) {
    const Run next = run();
    const double cpuSeconds = std::min(best.cpuSeconds, next.cpuSeconds);
    if (next.seconds < best.seconds) best = next;
    best.cpuSeconds = cpuSeconds;
  }
  return best;
}

Run Sum(const Run& a, const Run& b) {
  Run sum;
  sum.seconds = a.seconds + b.seconds;
  sum.cpuSeconds = a.cpuSeconds + b.cpuSeconds;
  sum.peakKilobytes = std::max(a.peakKilobytes, b.peakKilobytes);
  sum.status = a.status != 0 ? a.status : b.status;
  return sum;
}

// A build of quillorn-cli to measure beside this one (--baseline=PATH), such as one from before
// a change; "" for none.
std::string baselineCli;

void MeasureExport(const std::string& cli, const fs::path& dir, std::size_t bytes) {
  const fs::path in = dir / ("text" + std::to_string(bytes) + ".txt");
  std::ofstream(in) << EnglishText(bytes);
  const std::string ours = (dir / "ours.wav").string(), plain = (dir / "plain.wav").string(),
                    converted = (dir / "converted.wav").string();
  // Warm the file cache and the engine's data once.
  RunCommand({"espeak-ng", "-w", plain, "-f", in.string()});
  const Run quillorn = Best({cli, "export", in.string(), ours}, ours);
  const Run espeak = Best({"espeak-ng", "-w", plain, "-f", in.string()}, plain);
  const Run sox = Best(
      {"sox", plain, "-r", "44100", "-c", "2", "-e", "u-law", "-b", "8", converted}, converted);
  const Run pipeline = Sum(espeak, sox);
  std::printf(
      "export %3zu KB: quillorn-cli %.3f s (%ld KB peak), espeak-ng -w %.3f s, espeak-ng -w + "
      "sox %.3f s; ratio to espeak-ng %.2fx, speed-up over espeak-ng + sox %.2fx%s\n",
      bytes / 1000, quillorn.seconds, quillorn.peakKilobytes, espeak.seconds, pipeline.seconds,
      quillorn.seconds / espeak.seconds, pipeline.seconds / quillorn.seconds,
      quillorn.status == 0 && pipeline.status == 0 ? "" : " (a command failed)");
  // CPU time shows the export's own work (resampling, encoding, writing) beside espeak-ng's,
  // which wall time on a shared machine hides.
  std::printf("  CPU time: quillorn-cli %.3f s, espeak-ng -w %.3f s: %.2fx, %.3f s beyond it\n",
              quillorn.cpuSeconds, espeak.cpuSeconds, quillorn.cpuSeconds / espeak.cpuSeconds,
              quillorn.cpuSeconds - espeak.cpuSeconds);
  if (!baselineCli.empty()) {
    const Run baseline = Best({baselineCli, "export", in.string(), ours}, ours);
    std::printf("  baseline %s: %.3f s (%.2fx), CPU time %.3f s (%.2fx), %ld KB peak%s\n",
                baselineCli.c_str(), baseline.seconds, baseline.seconds / espeak.seconds,
                baseline.cpuSeconds, baseline.cpuSeconds / espeak.cpuSeconds,
                baseline.peakKilobytes, baseline.status == 0 ? "" : " (failed)");
  }
}

// The export spread over worker processes, side by side in one run with the engine's own
// program, with the export made in one process and with the baseline build's export (when given),
// taking turns: time and CPU time, best of `runs` each, and the peak memory of all processes
// together from a run of its own.
void MeasureParallelExport(const std::string& cli, const fs::path& dir, std::size_t bytes,
                           const std::string& voice, const std::vector<std::string>& engineArgv,
                           int runs) {
  const fs::path in = dir / ("text" + std::to_string(bytes) + ".txt");
  std::ofstream(in) << EnglishText(bytes);
  const std::string out = (dir / "out.wav").string();
  std::vector<std::string> engine = engineArgv;
  for (std::string& arg : engine) {
    if (arg == "IN") arg = in.string();
    if (arg == "OUT") arg = (dir / "engine.wav").string();
  }
  const std::string outSpread = (dir / "out-workers.wav").string();
  const std::vector<std::string> ours = {cli, "export", in.string(), out, "--voice", voice};
  const std::vector<std::string> oursSpread = {cli,       "export",  in.string(),
                                               outSpread, "--voice", voice};
  // Another build's quillorn-cli, over its own workers, in the same turns.
  const std::string outBefore = (dir / "out-baseline.wav").string();
  const std::vector<std::string> baseline = {baselineCli, "export",  in.string(),
                                             outBefore,   "--voice", voice};
  RunCommand(engine, {}, true);  // warms the file cache
  CommandRun alone, single, spread, before;
  const auto keep = [](CommandRun& best, const CommandRun& run) {
    if (best.status != 0 || run.seconds < best.seconds) best = run;
  };
  // Each output is removed before its run: freeing the last run's file (hundreds of MB) is no
  // part of the export, and would be paid inside the run by whichever replaces it.
  const std::string engineOut = (dir / "engine.wav").string();
  struct Command {
    const std::vector<std::string>* argv;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string output;
    CommandRun* best;
  };
  std::vector<Command> commands = {{&engine, {}, engineOut, &alone},
                                   {&ours, {{"QUILLORN_EXPORT_WORKERS", "0"}}, out, &single},
                                   {&oursSpread, {}, outSpread, &spread}};
  if (!baselineCli.empty()) commands.push_back({&baseline, {}, outBefore, &before});
  // The timed runs are not watched: sampling every process's memory every 10 ms takes a few
  // per cent of a core, which an export using both cores pays and the engine alone does not.
  for (int i = 0; i < runs; ++i) {
    for (const Command& c : commands) {
      fs::remove(c.output);
      keep(*c.best, RunCommand(*c.argv, c.environment, false));
    }
  }
  // One more run each for the peak memory of the command and all its processes together.
  for (const Command& c : commands) {
    fs::remove(c.output);
    c.best->peakKilobytes = RunCommand(*c.argv, c.environment, true).peakKilobytes;
  }
  const auto row = [&](const char* name, const CommandRun& run) {
    std::printf("  %-28s %7.2f s (%.2fx) CPU %7.2f s (%.2fx), %6.1f MB peak%s\n", name, run.seconds,
                run.seconds / alone.seconds, run.cpuSeconds, run.cpuSeconds / alone.cpuSeconds,
                static_cast<double>(run.peakKilobytes) / 1024, run.status == 0 ? "" : " (failed)");
  };
  std::printf("parallel export, %zu KB, voice %s, %u cores, best of %d:\n", bytes / 1000,
              voice.c_str(), std::thread::hardware_concurrency(), runs);
  row(engine.front().c_str(), alone);
  row("quillorn-cli, one process", single);
  if (!baselineCli.empty()) row("baseline, workers", before);
  row("quillorn-cli, workers", spread);
  // μ-law, 44,100 Hz, two channels: 88,200 bytes a second after a header of some tens of bytes.
  const double oneSeconds = static_cast<double>(fs::file_size(out)) / 88200;
  const double spreadSeconds = static_cast<double>(fs::file_size(outSpread)) / 88200;
  std::printf("  speech: one process %.2f s, workers %.2f s (%+.3f %%)\n", oneSeconds,
              spreadSeconds, (spreadSeconds - oneSeconds) / oneSeconds * 100);
}

// Each export format of quillorn-cli on the same text: time, peak memory and size, with
// espeak-ng -w (its own 22,050 Hz 16-bit WAV) beside them.
void MeasureFormats(const std::string& cli, const fs::path& dir, std::size_t bytes) {
  const fs::path in = dir / ("text" + std::to_string(bytes) + ".txt");
  std::ofstream(in) << EnglishText(bytes);
  const std::string plain = (dir / "plain.wav").string();
  RunCommand({"espeak-ng", "-w", plain, "-f", in.string()});
  const Run espeak = Best({"espeak-ng", "-w", plain, "-f", in.string()});
  const double seconds = static_cast<double>(fs::file_size(plain) - 44) / (22050 * 2);
  std::printf("formats, %zu KB of text (%.0f s of speech): espeak-ng -w %.3f s, %.0f KB\n",
              bytes / 1000, seconds, espeak.seconds,
              static_cast<double>(fs::file_size(plain)) / 1024);
  for (const char* extension : {"wav", "mp3", "ogg", "opus", "flac"}) {
    const std::string out = (dir / (std::string("out.") + extension)).string();
    const Run run = Best({cli, "export", in.string(), out});
    const double kilobytes = static_cast<double>(fs::file_size(out)) / 1024;
    std::printf("  %-4s %.3f s (%.2fx espeak-ng), %ld KB peak, %.0f KB, %.1f kbit/s%s\n", extension,
                run.seconds, run.seconds / espeak.seconds, run.peakKilobytes, kilobytes,
                kilobytes * 1024 * 8 / 1000 / seconds, run.status == 0 ? "" : " (failed)");
  }
}

std::shared_ptr<quillorn::EspeakVoice> NewVoice() {
  return std::dynamic_pointer_cast<quillorn::EspeakVoice>(
      quillorn::CurrentSpeechPlatform().CreateObject(quillorn::kProgIdVoice));
}

// Median milliseconds from Speak to the first sample handed to the sound output.
double StartLatency(quillorn::EspeakVoice& voice, int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto before = voice.FirstSampleTime();
    const auto start = Clock::now();
    voice.Speak("Starting to read this sentence aloud now.", quillorn::kSpeakAsync);
    while (voice.FirstSampleTime() == before)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ms.push_back(
        std::chrono::duration<double, std::milli>(voice.FirstSampleTime() - start).count());
    voice.Speak("", quillorn::kSpeakPurgeBefore | quillorn::kSpeakAsync);
    voice.WaitUntilDone(2000);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void MeasureLatency() {
  auto voice = NewVoice();
  if (!voice) return;
  StartLatency(*voice, 1);  // connects to the sound server
  std::printf("reading start latency, idle: %.1f ms (median of 9)\n", StartLatency(*voice, 9));

  quillorn::SpeechEngine engine;
  engine.Initialize();
  const std::string path = (fs::temp_directory_path() / "quillorn-bench-export.wav").string();
  const std::string text = EnglishText(120000);
  std::thread exporter([&] { engine.ExportToFile(path, text); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::printf("reading start latency, during a 120 KB export: %.1f ms (median of 9)\n",
              StartLatency(*voice, 9));
  exporter.join();
  fs::remove(path);
}

void MeasureWordLag(const char* sink) {
  quillorn::testing::PulseRecorder recorder(sink);
  auto voice = NewVoice();
  if (!recorder.Ok() || !voice) return;
  std::mutex mutex;
  std::vector<Clock::time_point> reported;
  voice->ConnectEvents([&](const quillorn::VoiceEvent& event) {
    if (event.number != quillorn::kEventWord) return;
    std::lock_guard lock(mutex);
    reported.push_back(Clock::now());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = Clock::now();
  voice->Speak("One. Two. Three. Four. Five. Six. Seven. Eight.", quillorn::kSpeakAsync);
  voice->WaitUntilDone(30000);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  recorder.Stop();
  // Onsets: a 10 ms block above the threshold after at least 150 ms below it.
  std::vector<Clock::time_point> onsets;
  int quiet = 15;
  for (auto t = start - std::chrono::milliseconds(200); t < Clock::now();
       t += std::chrono::milliseconds(10)) {
    const bool loud = recorder.Rms(t, t + std::chrono::milliseconds(10)) > 300;
    if (loud && quiet >= 15) onsets.push_back(t);
    quiet = loud ? 0 : quiet + 1;
  }
  std::lock_guard lock(mutex);
  double worst = 0, total = 0;
  const std::size_t n = std::min(onsets.size(), reported.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double lag = std::chrono::duration<double, std::milli>(reported[i] - onsets[i]).count();
    worst = std::max(worst, std::abs(lag));
    total += lag;
  }
  std::printf(
      "word report against its sound: %zu words, %zu onsets, mean lag %.0f ms, worst %.0f "
      "ms\n",
      reported.size(), onsets.size(), n ? total / n : 0.0, worst);
}

// One sentence that the engine synthesises in one piece, of words of about two syllables, long
// enough that a change made at its seventh word is still heard within it.
constexpr std::string_view kLongSentence =
    "Morning sunlight settled over quiet gardens while patient farmers carried heavy baskets "
    "toward narrow wooden wagons and happy children followed restless puppies across muddy "
    "meadows under silver branches beside gentle rivers until evening shadows covered every "
    "hillside.";
constexpr int kChanges = 15;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The word and voice change events of a voice, with the time each came.
class EventTimes {
 public:
  struct Word {
    int position;  // in the text
    Clock::time_point time;
  };

  explicit EventTimes(quillorn::Voice& voice) : voice_(voice) {
    connection_ = voice.ConnectEvents([this](const quillorn::VoiceEvent& e) {
      const auto now = Clock::now();
      std::lock_guard lock(mutex_);
      if (e.number == quillorn::kEventWord) {
        words_.push_back({std::get<std::int32_t>(e.arguments.at(2)), now});
      } else if (e.number == quillorn::kEventVoiceChange) {
        voiceChanges_.push_back(now);
      }
    });
  }
  ~EventTimes() { voice_.DisconnectEvents(connection_); }

  std::vector<Word> Words() const {
    std::lock_guard lock(mutex_);
    return words_;
  }
  std::size_t WordCount() const {
    std::lock_guard lock(mutex_);
    return words_.size();
  }
  std::vector<Clock::time_point> VoiceChanges() const {
    std::lock_guard lock(mutex_);
    return voiceChanges_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    words_.clear();
    voiceChanges_.clear();
  }

 private:
  quillorn::Voice& voice_;
  int connection_ = 0;
  mutable std::mutex mutex_;
  std::vector<Word> words_;
  std::vector<Clock::time_point> voiceChanges_;
};

// The changes fall at the third to the seventh word, at different points within it.
int WordsBefore(int change) { return 3 + change % 5; }
std::chrono::milliseconds DelayBefore(int change) { return 20ms * ((change * 7) % 15); }

// Reads the long sentence from its start; returns once `words` words are heard and `delay` has
// passed since the last of them, false when they do not come.
bool StartReading(quillorn::EspeakVoice& voice, const EventTimes& events, int words,
                  std::chrono::milliseconds delay) {
  voice.Speak(kLongSentence, quillorn::kSpeakAsync);
  if (!WaitUntil([&] { return events.WordCount() >= static_cast<std::size_t>(words); }, 20s)) {
    return false;
  }
  std::this_thread::sleep_for(delay);
  return true;
}

void StopReading(quillorn::EspeakVoice& voice, EventTimes& events) {
  voice.Speak("", quillorn::kSpeakPurgeBefore);
  voice.WaitUntilDone(5000);
  events.Clear();
}

void PrintChangeLatencies(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%s: not measured (0 of %d changes)\n", what, kChanges);
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s: median %.0f ms, worst %.0f ms (%zu of %d changes)\n", what, ms[ms.size() / 2],
              ms.back(), ms.size(), kChanges);
}

// Word spacings at rate 0, by the position of the word that ends each.
using Spacings = std::map<int, Clock::duration>;

// The first word reported after `called` at the new pace: spaced from the word before at under
// 0.6 of the spacing of the same two words at rate 0 (rate 10 is three times as fast). Words
// differ in length, so each is held against itself.
std::optional<Clock::time_point> NewPaceHeard(const std::vector<EventTimes::Word>& words,
                                              Clock::time_point called, const Spacings& atRate0) {
  for (std::size_t i = 1; i < words.size(); ++i) {
    // A word said again, at the new pace, starts no spacing of its own.
    if (words[i].time <= called || words[i].position == words[i - 1].position) continue;
    const auto pace = atRate0.find(words[i].position);
    if (pace != atRate0.end() && words[i].time - words[i - 1].time < pace->second * 6 / 10) {
      return words[i].time;
    }
  }
  return std::nullopt;
}

// From SetRate(10) on a reading at rate 0 to the first word event whose spacing shows the new
// pace: the end of the first word said at it.
void MeasureRateChange(quillorn::EspeakVoice& voice, EventTimes& events) {
  constexpr const char* kWhat = "rate change during a reading to the new pace heard";
  voice.SetRate(0);
  const bool read = StartReading(voice, events, 16, 0ms);
  const std::vector<EventTimes::Word> reference = events.Words();
  StopReading(voice, events);
  if (!read) {
    PrintChangeLatencies(kWhat, {});
    return;
  }
  Spacings atRate0;
  for (std::size_t i = 1; i < reference.size(); ++i) {
    atRate0[reference[i].position] = reference[i].time - reference[i - 1].time;
  }
  std::vector<double> ms;
  for (int change = 0; change < kChanges; ++change) {
    voice.SetRate(0);
    if (!StartReading(voice, events, WordsBefore(change), DelayBefore(change))) {
      StopReading(voice, events);
      continue;
    }
    const auto called = Clock::now();
    voice.SetRate(10);
    WaitUntil([&] { return NewPaceHeard(events.Words(), called, atRate0).has_value(); }, 20s);
    const auto heard = NewPaceHeard(events.Words(), called, atRate0);
    StopReading(voice, events);
    if (heard) ms.push_back(Milliseconds(*heard - called));
  }
  voice.SetRate(0);
  PrintChangeLatencies(kWhat, ms);
}

// From SetVolume(10) on a reading at 100 to the first 20 ms block recorded from the sink's
// monitor below 0.35 of the level before the change, that starts 200 ms of such blocks: speech
// at the old volume has quiet moments (closures, word ends), but none that long.
void MeasureVolumeChange(quillorn::EspeakVoice& voice, EventTimes& events, const char* sink) {
  constexpr auto kBlock = 20ms;
  constexpr int kLastingBlocks = 10;
  std::vector<double> ms;
  for (int change = 0; change < kChanges; ++change) {
    quillorn::testing::PulseRecorder recorder(sink);
    if (!recorder.Ok()) break;
    std::this_thread::sleep_for(300ms);  // the recording under way
    voice.SetVolume(100);
    if (!StartReading(voice, events, WordsBefore(change), DelayBefore(change))) {
      StopReading(voice, events);
      continue;
    }
    const auto called = Clock::now();
    voice.SetVolume(10);
    const std::size_t heardBefore = events.WordCount();
    WaitUntil([&] { return events.WordCount() >= heardBefore + 4; }, 20s);
    const auto stopped = Clock::now();
    const std::vector<EventTimes::Word> words = events.Words();
    StopReading(voice, events);
    recorder.Stop();
    const double before = recorder.Rms(words[1].time, called);
    if (before < 300) continue;  // nothing was recorded
    std::vector<double> levels;
    for (auto t = called; t + kBlock <= stopped; t += kBlock) {
      levels.push_back(recorder.Rms(t, t + kBlock));
    }
    for (std::size_t b = 0; b + kLastingBlocks <= levels.size(); ++b) {
      if (std::all_of(levels.begin() + static_cast<std::ptrdiff_t>(b),
                      levels.begin() + static_cast<std::ptrdiff_t>(b + kLastingBlocks),
                      [&](double level) { return level < before * 0.35; })) {
        ms.push_back(Milliseconds(kBlock * static_cast<int>(b)));
        break;
      }
    }
  }
  voice.SetVolume(100);
  PrintChangeLatencies("volume change to the new level heard", ms);
}

// From SetVoice to another English voice to the voice change event, raised as the first sound
// of the new voice is heard.
void MeasureVoiceChange(quillorn::EspeakVoice& voice, EventTimes& events) {
  const quillorn::TokenRef first = voice.GetVoice();
  quillorn::TokenRef other = voice.GetVoices("", "")->Item(1);  // English (America)
  if (other && other->Id() == first->Id()) other = voice.GetVoices("", "")->Item(0);
  std::vector<double> ms;
  for (int change = 0; change < kChanges && other; ++change) {
    voice.SetVoice(first);
    if (!StartReading(voice, events, WordsBefore(change), DelayBefore(change))) {
      StopReading(voice, events);
      continue;
    }
    const auto called = Clock::now();
    voice.SetVoice(other);
    const bool heard = WaitUntil([&] { return !events.VoiceChanges().empty(); }, 20s);
    const std::vector<Clock::time_point> changes = events.VoiceChanges();
    StopReading(voice, events);
    if (heard) ms.push_back(Milliseconds(changes.front() - called));
  }
  voice.SetVoice(first);
  PrintChangeLatencies("voice change to the new voice heard", ms);
}

void MeasureLiveChanges(const char* sink) {
  auto voice = NewVoice();
  if (!voice) return;
  EventTimes events(*voice);
  MeasureRateChange(*voice, events);
  if (sink != nullptr) MeasureVolumeChange(*voice, events, sink);
  MeasureVoiceChange(*voice, events);
}

}  // namespace

// speech_bench [--filter=WORD] [--baseline=CLI] [SINK]: with a filter, only the measurements whose
// name (export, formats, latency, word-lag, live-changes) contains WORD; with a baseline, the
// export is measured with that quillorn-cli too.
int main(int argc, char** argv) {
  std::string_view filter;
  const char* sink = std::getenv("QUILLORN_TEST_SINK");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--filter=")) {
      filter = arg.substr(9);
    } else if (arg.starts_with("--baseline=")) {
      baselineCli = arg.substr(11);
    } else {
      sink = argv[i];
    }
  }
  const auto wanted = [&](std::string_view name) { return name.find(filter) != name.npos; };
  if (wanted("export")) {
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string cli = (self.parent_path().parent_path() / "app" / "quillorn-cli").string();
    const fs::path dir = fs::temp_directory_path() / "quillorn-bench";
    fs::create_directories(dir);
    MeasureExport(cli, dir, 12000);
    MeasureExport(cli, dir, 120000);
    fs::remove_all(dir);
  }
  if (wanted("parallel")) {
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string cli = (self.parent_path().parent_path() / "app" / "quillorn-cli").string();
    const fs::path dir = fs::temp_directory_path() / "quillorn-bench-parallel";
    fs::create_directories(dir);
    MeasureParallelExport(cli, dir, 120000, "0", {"espeak-ng", "-w", "OUT", "-f", "IN"}, 3);
    // Flite's slt (position 8) costs some twenty times espeak-ng: a tenth of the text.
    MeasureParallelExport(cli, dir, 12000, "8", {"flite", "-voice", "slt", "-f", "IN", "-o", "OUT"},
                          2);
    fs::remove_all(dir);
  }
  if (wanted("formats")) {
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string cli = (self.parent_path().parent_path() / "app" / "quillorn-cli").string();
    const fs::path dir = fs::temp_directory_path() / "quillorn-bench-formats";
    fs::create_directories(dir);
    MeasureFormats(cli, dir, 120000);
    fs::remove_all(dir);
  }
  std::printf("sound server reachable: %s\n",
              quillorn::CurrentSpeechPlatform().SoundServerAvailable() ? "yes" : "no");
  if (wanted("latency")) MeasureLatency();
  if (sink != nullptr && wanted("word-lag")) MeasureWordLag(sink);
  if (wanted("live-changes")) MeasureLiveChanges(sink);
  return 0;
}
