// quillorn-cli: the speech objects and the translation for scripts and batch work.
//
//   quillorn-cli voices                                  position and description of each voice
//   quillorn-cli export IN.txt OUT.wav [--voice N] [--rate R]
//                                                        OUT.mp3, .ogg, .opus and .flac too
//   quillorn-cli speak TEXT [--voice N] [--rate R] [--positions]
//                                                        reads aloud, printing each word heard
//   quillorn-cli translate TEXT                          prints the lines the window would show
//
// N is a position as `voices` prints it, R a rate from -10 to 10. With --positions each word is
// printed after its 0-based UTF-16 offset and length in TEXT, separated by tabs. Texts and files
// are UTF-8, and are spoken as the window speaks its box (see app/spoken_text.h); a zero byte
// is spoken as a blank. An export replaces OUT.wav only once it is complete: a failure leaves
// the old file, and a killed export leaves OUT.wav.partial-XXXXXX beside it. The output name's
// extension decides the format (any other name is WAV); the export says on standard error which
// format and voice it uses, and its progress bar the time left at the pace so far.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/spoken_text.h"
#include "service/local_service.h"
#include "speech/export_format.h"
#include "speech/platform/speech_platform.h"
#include "speech/reader_voice.h"
#include "speech/speech_engine.h"
#include "text/codepage.h"
#include "text/text.h"
#include "translate/site_cookies.h"
#include "translate/translation.h"

namespace {

using quillorn::Text;

constexpr const char* kUsage =
    "usage: quillorn-cli voices\n"
    "       quillorn-cli export IN.txt OUT.wav|.mp3|.ogg|.opus|.flac [--voice N] [--rate R]\n"
    "       quillorn-cli speak TEXT [--voice N] [--rate R] [--positions]\n"
    "       quillorn-cli translate TEXT\n";

int Fail(const std::string& message) {
  std::cerr << "quillorn-cli: " << message << "\n";
  return 1;
}

std::string ToUtf8(const Text& gbk) { return quillorn::Utf16ToUtf8(quillorn::GbkToUtf16(gbk)); }

bool ParseInt(const char* text, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || parsed < -100000 || parsed > 100000) return false;
  value = static_cast<int>(parsed);
  return true;
}

// The options export and speak share.
struct VoiceOptions {
  std::optional<int> voice;  // list position; none keeps the default voice
  int rate = 0;
};

enum class OptionResult { kNotAnOption, kTaken, kBad };

// Takes --voice N or --rate R at argv[i], moving i past its value; `error` says what is wrong
// with a bad one.
OptionResult TakeVoiceOption(int argc, char** argv, int& i, VoiceOptions& options,
                             std::string& error) {
  const bool voice = std::strcmp(argv[i], "--voice") == 0;
  const bool rate = std::strcmp(argv[i], "--rate") == 0;
  if (!voice && !rate) return OptionResult::kNotAnOption;
  const char* value = i + 1 < argc ? argv[++i] : "";
  if (voice) {
    int position = 0;
    if (!ParseInt(value, position)) {
      error = "--voice needs a whole number";
      return OptionResult::kBad;
    }
    options.voice = position;
  }
  if (rate && (!ParseInt(value, options.rate) || options.rate < -10 || options.rate > 10)) {
    error = "--rate needs a whole number from -10 to 10";
    return OptionResult::kBad;
  }
  return OptionResult::kTaken;
}

std::string NoVoiceAt(int position) {
  return "no voice at position " + std::to_string(position) + " (see quillorn-cli voices)";
}

int Voices() {
  quillorn::SpeechEngine engine;
  if (!engine.Initialize())
    return Fail("the speech engine cannot start: " + ToUtf8(engine.GetErrorText()));
  for (int i = 1; i <= engine.GetVoiceCount(); ++i) {
    std::cout << (i - 1) << "\t" << ToUtf8(engine.GetVoiceDescription(i)) << "\n";
  }
  return 0;
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string ClockText(double seconds) {
  const long whole = std::lround(std::max(seconds, 0.0));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

// The export's progress bar on standard error, with the time left at the pace so far.
class ProgressBar {
 public:
  ProgressBar() : start_(std::chrono::steady_clock::now()) {}

  // Redraws the bar when the percentage or the time left changes.
  void Draw(int position, int length, int total) {
    const double fraction =
        total <= 0 ? 1.0 : std::clamp(static_cast<double>(position + length) / total, 0.0, 1.0);
    const int done = static_cast<int>(fraction * 100);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string trailer;
    if (done >= 100) {
      trailer = "done in " + ClockText(elapsed);
    } else if (fraction > 0) {
      trailer = ClockText(elapsed * (1 - fraction) / fraction) + " left";
    }
    if (done == shownPercent_ && trailer == shownTrailer_) return;
    shownPercent_ = done;
    const int width = 40;
    const int filled = done * width / 100;
    // Blanks after it cover a longer trailer drawn before.
    const std::size_t cover =
        shownTrailer_.size() > trailer.size() ? shownTrailer_.size() - trailer.size() : 0;
    shownTrailer_ = trailer;
    std::fprintf(stderr, "\r[%s%s] %3d%%  %s%s",
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), '.').c_str(), done,
                 trailer.c_str(), std::string(cover, ' ').c_str());
    std::fflush(stderr);
  }

 private:
  std::chrono::steady_clock::time_point start_;
  int shownPercent_ = -1;
  std::string shownTrailer_;
};

// The whole of a file (or a pipe) into `content`; result: 0, or the errno of the failure. A
// folder is refused rather than read as nothing.
int ReadWholeFile(const std::string& path, std::string& content) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  int error = 0;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    error = errno;
  } else if (S_ISDIR(status.st_mode)) {
    error = EISDIR;
  } else {
    char block[65536];
    for (;;) {
      const ssize_t n = ::read(descriptor, block, sizeof block);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = errno;
      if (n <= 0) break;
      content.append(block, static_cast<std::size_t>(n));
    }
  }
  ::close(descriptor);
  return error;
}

int Export(int argc, char** argv) {
  if (argc < 4) return Fail(std::string("export needs IN.txt and OUT.wav\n") + kUsage);
  const std::string in = argv[2], out = argv[3];
  VoiceOptions options;
  for (int i = 4; i < argc; ++i) {
    std::string error;
    switch (TakeVoiceOption(argc, argv, i, options, error)) {
      case OptionResult::kTaken:
        break;
      case OptionResult::kBad:
        return Fail(error);
      case OptionResult::kNotAnOption:
        return Fail(std::string("unknown argument ") + argv[i] + "\n" + kUsage);
    }
  }
  std::string content;
  if (const int error = ReadWholeFile(in, content); error != 0) {
    return Fail("cannot read " + in + ": " + std::strerror(error));
  }
  // The file's bytes go before the voice's text is made: a long text is not held three times.
  const quillorn::SpokenText spoken = [&content] {
    const std::u16string box = quillorn::Utf8ToUtf16(content);
    std::string().swap(content);
    return quillorn::SpokenText(box);
  }();
  const int total = spoken.BoxLength();

  quillorn::SpeechEngine engine;
  if (!engine.Initialize())
    return Fail("the speech engine cannot start: " + ToUtf8(engine.GetErrorText()));
  if (options.voice && !engine.SelectVoice(*options.voice)) return Fail(NoVoiceAt(*options.voice));
  engine.SetRate(options.rate);
  // What is written, and by whom: "MP3, 22050 Hz mono, voice English (Great Britain)".
  std::cerr << quillorn::DescribeExportFormat(quillorn::ExportFormatOfPath(out)) << ", voice "
            << ToUtf8(engine.CurrentVoiceDescription()) << "\n";
  ProgressBar bar;
  engine.SetEventHandler(
      quillorn::kEventSentence,
      [&spoken, &bar, total](int, const std::vector<quillorn::EventArgument>& arguments) {
        const auto at = [&](std::size_t i) {
          const auto* v = std::get_if<std::int32_t>(&arguments[i]);
          return v ? *v : 0;
        };
        if (arguments.size() < 4) return;
        const quillorn::BoxSpan sentence = spoken.ToBox({at(2), at(3)});
        // The sentence under way counts as not yet done.
        bar.Draw(sentence.position, 0, total);
      });
  int error = 0;
  const bool ok = engine.ExportToFile(out, spoken.VoiceText(), &error);
  engine.WaitUntilDone(100);
  if (!ok) {
    std::fputc('\n', stderr);
    return Fail("export to " + out + " failed: " +
                (error != 0 ? std::string(std::strerror(error)) : ToUtf8(engine.GetErrorText())));
  }
  bar.Draw(total, 0, total);
  std::fputc('\n', stderr);
  return 0;
}

int Speak(int argc, char** argv) {
  VoiceOptions options;
  bool positions = false;
  std::string joined;
  bool hasText = false;
  for (int i = 2; i < argc; ++i) {
    std::string error;
    switch (TakeVoiceOption(argc, argv, i, options, error)) {
      case OptionResult::kTaken:
        continue;
      case OptionResult::kBad:
        return Fail(error);
      case OptionResult::kNotAnOption:
        break;
    }
    const std::string argument = argv[i];
    if (argument == "--positions") {
      positions = true;
    } else if (argument.size() > 2 && argument.starts_with("--")) {
      // A mistyped option is refused rather than read aloud.
      return Fail("unknown argument " + argument + "\n" + kUsage);
    } else {
      joined += (hasText ? " " : "") + argument;
      hasText = true;
    }
  }
  if (!hasText) return Fail(std::string("speak needs a text\n") + kUsage);
  // Positions and words are those of the text as given, mapped back from the voice's.
  const std::u16string units = quillorn::Utf8ToUtf16(joined);
  const quillorn::SpokenText spoken(units);
  quillorn::ReaderVoice reader;
  if (!reader.GetObject()) return Fail("the speech engine cannot start");
  if (options.voice && !reader.SelectVoiceAt(*options.voice)) {
    return Fail(NoVoiceAt(*options.voice));
  }
  reader.SetRate(options.rate);
  if (!quillorn::CurrentSpeechPlatform().SoundServerAvailable()) {
    std::cerr << "quillorn-cli: no sound server answers; reading silently\n";
  }
  const bool ok = reader.ReadAloud(
      spoken.VoiceText(),
      [&](bool done, int position, int length) {
        if (done || position < 0 || length <= 0) return;
        const quillorn::BoxSpan word = spoken.ToBox({position, length});
        if (word.length <= 0) return;
        if (positions) std::cout << word.position << "\t" << word.length << "\t";
        std::cout << quillorn::Utf16ToUtf8(units.substr(static_cast<std::size_t>(word.position),
                                                        static_cast<std::size_t>(word.length)))
                  << std::endl;
      },
      true);
  return ok ? 0 : Fail("the voice did not take the text");
}

}  // namespace

// The translation of TEXT, by the window's own code: its lines on standard output. A request
// that failed (no reply, a status other than 200, past its deadline) prints nothing there and
// fails with the window's words for it, status 1.
int Translate(int argc, char** argv) {
  std::string joined;
  for (int i = 2; i < argc; ++i) joined += (i > 2 ? " " : "") + std::string(argv[i]);
  if (joined.empty()) return Fail(std::string("translate needs a text\n") + kUsage);
  const Text text = quillorn::Utf8ToGbk(joined);
  // Sent as the window sends it: letters code page 936 lacks as their nearest ASCII letters.
  const Text source = quillorn::SpokenText(quillorn::Utf8ToUtf16(joined)).VoiceText();
  std::string host = quillorn::DefaultServiceHost();
  // With no service configured, the program's own one: served from here when no service of
  // this user answers on its port (on another port when a stranger holds it).
  const std::unique_ptr<quillorn::service::LocalService> local =
      quillorn::ServiceHostConfigured() ? nullptr : quillorn::service::LocalServiceAt(host);
  if (std::string failure; local && !local->EnsureAnswering(failure, &host)) {
    return Fail("the translation request failed: 本机的翻译服务无法启动（" + failure + "）");
  }
  quillorn::Translations translations;
  const quillorn::TranslationReply reply =
      translations.Request(host, source, [](const std::string& url, const Text& body) {
        return quillorn::PostTranslationForm(url, body);
      });
  quillorn::ClearSiteCookies(host);
  if (!reply.ok) return Fail("the translation request failed: " + ToUtf8(reply.failure));
  for (const std::u16string& line : translations.Lines(text)) {
    std::cout << quillorn::Utf16ToUtf8(line) << "\n";
  }
  std::cout.flush();
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return Fail(std::string("no command\n") + kUsage);
  const std::string command = argv[1];
  if (command == "voices") return Voices();
  if (command == "export") return Export(argc, argv);
  if (command == "speak") return Speak(argc, argv);
  if (command == "translate") return Translate(argc, argv);
  return Fail("unknown command " + command + "\n" + kUsage);
}
