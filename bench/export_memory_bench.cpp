// Peak memory of a WAV export as the text grows: quillorn-cli export of 12 KB, 120 KB and 1.2 MB
// of English prose, each beside espeak-ng -w on the same text, run in turn (one run each: the
// peak does not depend on the machine's other load, only the time does). Memory that grows
// with the text shows as the bytes per input byte over the 12 KB export.
//
// export_memory_bench [MAX_BYTES [OTHER_CLI]]: the texts up to MAX_BYTES (1,200,000 unless
// given; the 1.2 MB export takes a minute or two); with OTHER_CLI, another build's quillorn-cli
// runs beside this one's on each text (an earlier version, to compare).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/command_run.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kParagraph =
    "The river ran quietly past the old mill, where the miller's children used to play on summer "
    "evenings. Nobody remembers exactly when the wheel stopped turning, but Mr. Miller says the "
    "village changed after that. Some families moved to the city, looking for work in the "
    "new factories; others stayed and planted orchards on the hills. Today, visitors walk along "
    "the water and read the signs that tell the story of the place. Is it a sad story? Not "
    "really! It is a story about people who found new ways to live, again and again.\n\n";

std::string EnglishText(std::size_t bytes) {
  return quillorn::bench::ChapteredText(kParagraph, bytes);
}

using quillorn::bench::CommandRun;
using quillorn::bench::RunCommand;
using Run = CommandRun;

}  // namespace

int main(int argc, char** argv) {
  const std::size_t maxBytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1200000;
  const std::string other = argc > 2 ? argv[2] : "";
  const fs::path self = fs::canonical("/proc/self/exe");
  const std::string cli = (self.parent_path().parent_path() / "app" / "quillorn-cli").string();
  const fs::path dir = fs::temp_directory_path() / "quillorn-export-memory-bench";
  fs::create_directories(dir);
  const std::string ours = (dir / "ours.wav").string(), plain = (dir / "plain.wav").string();
  long smallestPeak = 0;
  std::size_t smallestBytes = 0;
  for (std::size_t bytes = 12000; bytes <= maxBytes; bytes *= 10) {
    const fs::path in = dir / ("text" + std::to_string(bytes) + ".txt");
    std::ofstream(in) << EnglishText(bytes);
    const Run quillorn = RunCommand({cli, "export", in.string(), ours});
    const Run espeak = RunCommand({"espeak-ng", "-w", plain, "-f", in.string()});
    if (!other.empty()) {
      const Run run = RunCommand({other, "export", in.string(), ours});
      std::printf("export %7zu bytes: other quillorn-cli %6.1f MB peak (%.1f s)%s\n", bytes,
                  static_cast<double>(run.peakKilobytes) / 1024, run.seconds,
                  run.status == 0 ? "" : " (failed)");
    }
    if (smallestPeak == 0) {
      smallestPeak = quillorn.peakKilobytes;
      smallestBytes = bytes;
    }
    const double growth = bytes == smallestBytes
                              ? 0
                              : static_cast<double>(quillorn.peakKilobytes - smallestPeak) * 1024 /
                                    static_cast<double>(bytes - smallestBytes);
    std::printf(
        "export %7zu bytes: quillorn-cli %6.1f MB peak (%.1f s), espeak-ng -w %5.1f MB peak "
        "(%.1f s); growth over 12 KB %.2f bytes per input byte%s\n",
        bytes, static_cast<double>(quillorn.peakKilobytes) / 1024, quillorn.seconds,
        static_cast<double>(espeak.peakKilobytes) / 1024, espeak.seconds, growth,
        quillorn.status == 0 && espeak.status == 0 ? "" : " (a command failed)");
    std::fflush(stdout);
  }
  fs::remove_all(dir);
  return 0;
}
