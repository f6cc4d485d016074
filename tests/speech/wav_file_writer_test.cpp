/*
 * Tests WavFileWriter, which writes WAV audio into a WavSink. After Open with a format, Write
 * (int16 mono samples at a given rate, which the writer resamples and encodes) and WriteRaw
 * (already encoded bytes) append in call order. Close writes the header and returns false if any
 * write failed, with the errno kept in Error. Files whose sizes fit RIFF's 32-bit fields must
 * equal libsndfile's output byte for byte, and longer files are laid out as RF64 with a ds64
 * chunk. HeaderSink stands in for a disk, so files over 4 GiB can be checked from their header
 * bytes alone.
 */
#include "speech/platform/wav_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "speech/platform/mu_law.h"
#include "tests/support/temp_folder.h"

namespace quillorn {
namespace {

// 4,294,967,296 bytes, one more than a 32-bit size field can hold.
constexpr std::int64_t k4GiB = std::int64_t{1} << 32;

// Keeps only the first bytes of what is written and the length, so that files over 4 GiB need
// no disk; reads past the kept bytes give zeros. `failWrite`, given a write's offset and the
// length so far, may refuse it (ENOSPC).
class HeaderSink : public WavSink {
 public:
  // 65,536 bytes hold every header checked here and the whole 32,044-byte file of the resampling
  // test.
  static constexpr std::int64_t kKept = 1 << 16;
  std::function<bool(std::int64_t offset, std::int64_t length)> failWrite;

  // failWrite sees the length as it was before this write. Bytes beyond kKept are dropped, but the
  // length still grows to the furthest byte written, and the full size is reported as written.
  std::int64_t WriteAt(std::int64_t offset, const void* data, std::size_t size) override {
    if (failWrite && failWrite(offset, length_)) {
      errno = ENOSPC;
      return -1;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size && offset + static_cast<std::int64_t>(i) < kKept; ++i) {
      kept_[static_cast<std::size_t>(offset) + i] = bytes[i];
    }
    length_ = std::max(length_, offset + static_cast<std::int64_t>(size));
    return static_cast<std::int64_t>(size);
  }
  // n is the number of bytes left between offset and the length, between 0 and size: reading 14
  // bytes at 58 from a 72-byte sink gives 14, and reading past the end gives 0.
  std::int64_t ReadAt(std::int64_t offset, void* data, std::size_t size) override {
    const auto n = static_cast<std::size_t>(
        std::clamp<std::int64_t>(length_ - offset, 0, static_cast<std::int64_t>(size)));
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::memset(bytes, 0, n);
    for (std::size_t i = 0; i < n && offset + static_cast<std::int64_t>(i) < kKept; ++i) {
      bytes[i] = kept_[static_cast<std::size_t>(offset) + i];
    }
    return static_cast<std::int64_t>(n);
  }
  std::int64_t Length() override { return length_; }

  // Reads little-endian from the highest byte down, so bytes 1C 00 00 00 give 28.
  std::uint64_t Le(std::size_t at, int bytes) const {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | kept_[at + i];
    return value;
  }
  std::string Id(std::size_t at) const {
    return std::string(reinterpret_cast<const char*>(kept_.data()) + at, 4);
  }

 private:
  std::vector<std::uint8_t> kept_ = std::vector<std::uint8_t>(static_cast<std::size_t>(kKept));
  std::int64_t length_ = 0;
};

// Writes `bytes` of audio data in large raw blocks.
bool WriteAudioBytes(WavFileWriter& writer, std::int64_t bytes) {
  // 64 MiB of 0x7F per call keeps a 4 GiB write to about 64 calls; the RF64 check later finds
  // these bytes right after the data header.
  const std::vector<std::uint8_t> block(std::size_t{64} << 20, 0x7F);
  while (bytes > 0) {
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(bytes, std::ssize(block)));
    if (writer.WriteRaw(std::span(block.data(), size)) != static_cast<std::int64_t>(size)) {
      return false;
    }
    bytes -= static_cast<std::int64_t>(size);
  }
  return true;
}

// Writes `bytes` of audio data of the export format as speech: mono samples at 44,100 Hz.
bool WriteSpeechBytes(WavFileWriter& writer, std::int64_t bytes) {
  // In the export format each mono sample becomes two bytes, one per stereo channel, so each call
  // adds 131,072 bytes. The loop counts the same amount, rounding a small request up to one full
  // call.
  const std::vector<std::int16_t> samples(std::size_t{1} << 16, 1000);
  for (; bytes > 0; bytes -= std::ssize(samples) * 2) {
    if (!writer.Write(samples, 44100)) return false;
  }
  return true;
}

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The export's format: mu-law, 44,100 Hz, 2 channels, 8 bits; its header is 58 bytes (RIFF,
// fmt with cbSize, fact, data).
const WavFormat kExportFormat = {44100, 2, 8, true};

// libsndfile writes one file by path and the writer writes the other through a DescriptorSink on
// an open descriptor; the two files are then compared whole.
TEST(WavFileWriterTest, FilesThatFitRiffAreLibsndfilesOwnByteForByte) {
  // libsndfile writing the file itself by path, as the writer did before it wrote into a sink.
  const struct {
    const char* name;
    WavFormat format;
    int sndfileFormat;
    int frames;
  } cases[] = {
      {"mu-law stereo", kExportFormat, SF_FORMAT_WAV | SF_FORMAT_ULAW, 44100},
      {"16-bit mono", {22050, 1, 16, false}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050},
      {"8-bit stereo", {8000, 2, 8, false}, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 777},
      {"no audio", kExportFormat, SF_FORMAT_WAV | SF_FORMAT_ULAW, 0},
  };
  testing::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fills the buffer with sample values that vary with the index, so the comparison covers more
    // than a constant signal.
    std::vector<std::int16_t> mono(static_cast<std::size_t>(c.frames));
    for (std::size_t i = 0; i < mono.size(); ++i) {
      mono[i] = static_cast<std::int16_t>((i * 2654435761u) >> 16);
    }
    const std::string expectedPath = folder.Path() + "/expected.wav";
    SF_INFO info{};
    info.samplerate = c.format.sampleRate;
    info.channels = c.format.channels;
    info.format = c.sndfileFormat;
    SNDFILE* expected = sf_open(expectedPath.c_str(), SFM_WRITE, &info);
    ASSERT_NE(expected, nullptr);
    std::vector<std::int16_t> frames;
    // sf_writef_short takes interleaved frames while writer.Write takes mono, so each sample is
    // repeated once per channel.
    for (const std::int16_t sample : mono) frames.insert(frames.end(), c.format.channels, sample);
    ASSERT_EQ(sf_writef_short(expected, frames.data(), c.frames), c.frames);
    ASSERT_EQ(sf_close(expected), 0);

    const std::string actualPath = folder.Path() + "/actual.wav";
    const int descriptor = ::open(actualPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    DescriptorSink sink(descriptor);
    WavFileWriter writer;
    ASSERT_TRUE(writer.Open(sink, c.format));
    // The samples are given at the format's own rate, so no resampling takes part in this
    // comparison.
    ASSERT_TRUE(writer.Write(mono, c.format.sampleRate));
    EXPECT_TRUE(writer.Close());
    ::close(descriptor);
    EXPECT_EQ(FileBytes(actualPath), FileBytes(expectedPath));
  }
}

TEST(WavFileWriterTest, AFileTooLongForRiffGetsAnRf64Header) {
  struct Case {
    const char* name;
    std::int64_t dataBytes;
    bool rf64;
  };
  const Case cases[] = {
      {"just under 4 GiB stays RIFF", k4GiB - 1024, false},
      {"over 4 GiB becomes RF64", k4GiB + (std::int64_t{3} << 20), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderSink sink;
    WavFileWriter writer;
    ASSERT_TRUE(writer.Open(sink, kExportFormat));
    ASSERT_TRUE(WriteAudioBytes(writer, c.dataBytes));
    ASSERT_TRUE(writer.Close());
    if (!c.rf64) {
      EXPECT_EQ(sink.Id(0), "RIFF");
      // The RIFF size is the file length less its first 8 bytes, and the data header sits at 50, 8
      // bytes before the audio at 58.
      EXPECT_EQ(sink.Le(4, 4), static_cast<std::uint64_t>(sink.Length() - 8));
      EXPECT_EQ(sink.Id(50), "data");
      EXPECT_EQ(sink.Le(54, 4), static_cast<std::uint64_t>(c.dataBytes));
      EXPECT_EQ(sink.Length(), 58 + c.dataBytes);
      continue;
    }
    // EBU Tech 3306: RF64, ds64 with the 64-bit sizes, then libsndfile's own chunks moved up.
    EXPECT_EQ(sink.Length(), 58 + 36 + c.dataBytes);
    EXPECT_EQ(sink.Id(0), "RF64");
    EXPECT_EQ(sink.Le(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(sink.Id(8), "WAVE");
    EXPECT_EQ(sink.Id(12), "ds64");
    EXPECT_EQ(sink.Le(16, 4), 28u);
    EXPECT_EQ(sink.Le(20, 8), static_cast<std::uint64_t>(sink.Length() - 8));  // RIFF size
    EXPECT_EQ(sink.Le(28, 8), static_cast<std::uint64_t>(c.dataBytes));        // data size
    // Each frame is two bytes (two channels of one byte), so there are half as many frames as data
    // bytes.
    EXPECT_EQ(sink.Le(36, 8), static_cast<std::uint64_t>(c.dataBytes / 2));    // frames
    EXPECT_EQ(sink.Le(44, 4), 0u);                                             // no table
    EXPECT_EQ(sink.Id(48), "fmt ");
    EXPECT_EQ(sink.Le(56, 2), 7u);  // mu-law
    EXPECT_EQ(sink.Le(58, 2), 2u);  // channels
    EXPECT_EQ(sink.Le(60, 4), 44100u);
    EXPECT_EQ(sink.Id(74), "fact");
    EXPECT_EQ(sink.Le(82, 4), static_cast<std::uint64_t>(c.dataBytes / 2));
    EXPECT_EQ(sink.Id(86), "data");
    EXPECT_EQ(sink.Le(90, 4), 0xFFFFFFFFu);
    EXPECT_EQ(sink.Le(94, 2), 0x7F7Fu);  // the audio follows, moved with the chunks
  }
}

TEST(WavFileWriterTest, AnyFailedWriteFailsClose) {
  struct Case {
    const char* name;
    std::int64_t dataBytes;
    std::function<bool(std::int64_t, std::int64_t)> failWrite;
    bool writeFails;        // already while the audio is written
    bool asSpeech = false;  // samples, encoded by the writer, rather than raw bytes
  };
  // Captured by reference, so the lambdas that check it refuse writes only after the audio is
  // done, during Close.
  bool audioDone = false;
  const Case cases[] = {
      {"disk full amid the audio", 1 << 20,
       [](std::int64_t offset, std::int64_t) { return offset > 0; }, true},
      // The writer hands its encoded speech on in blocks: the failure shows at the first one.
      {"disk full amid the speech", 4 << 20,
       [](std::int64_t offset, std::int64_t) { return offset > 0; }, true, true},
      {"disk full when the last speech is handed on, on closing", 1000,
       [&](std::int64_t offset, std::int64_t) { return audioDone && offset > 0; }, false, true},
      {"the header written on closing", 1 << 20,
       [&](std::int64_t offset, std::int64_t) { return audioDone && offset == 0; }, false},
      // Only once the audio has been moved up to make room for ds64.
      {"the RF64 header", k4GiB + (1 << 20),
       [&](std::int64_t offset, std::int64_t length) {
         // The length reaches the audio plus 58 plus 36 only after the audio has been moved up for
         // ds64, so only the final RF64 header write at offset 0 is refused.
         return offset == 0 && length == k4GiB + (1 << 20) + 58 + 36;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, since the lambdas share this one flag.
    audioDone = false;
    HeaderSink sink;
    sink.failWrite = c.failWrite;
    WavFileWriter writer;
    ASSERT_TRUE(writer.Open(sink, kExportFormat));
    // Writing must fail exactly in the cases marked writeFails; in the others the failure must
    // first show in Close.
    EXPECT_EQ(
        c.asSpeech ? WriteSpeechBytes(writer, c.dataBytes) : WriteAudioBytes(writer, c.dataBytes),
        !c.writeFails);
    audioDone = true;
    EXPECT_FALSE(writer.Close());
    // HeaderSink sets ENOSPC when it refuses a write, and the writer must keep that errno after
    // Close.
    EXPECT_EQ(writer.Error(), ENOSPC);
  }
}

TEST(WavFileWriterTest, TheMuLawTableIsLibsndfilesForEverySample) {
  testing::TempFolder folder;
  const std::string path = folder.Path() + "/all.wav";
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_ULAW;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  std::vector<std::int16_t> samples;
  // All 65,536 int16 values, so every possible input is compared with libsndfile's encoding.
  for (int sample = -32768; sample <= 32767; ++sample) {
    samples.push_back(static_cast<std::int16_t>(sample));
  }
  ASSERT_EQ(sf_writef_short(file, samples.data(), std::ssize(samples)), std::ssize(samples));
  ASSERT_EQ(sf_close(file), 0);
  const std::vector<char> bytes = FileBytes(path);
  ASSERT_GE(bytes.size(), samples.size());
  // Each sample takes one byte and the data chunk comes last, so the audio is the file's final
  // samples.size() bytes.
  const char* data = bytes.data() + (bytes.size() - samples.size());
  std::vector<std::uint8_t> stereo(samples.size() * 2);
  // Encoding for two channels writes each byte twice, and both copies are compared along with
  // MuLawByte.
  EncodeMuLaw(samples, 2, stereo.data());
  int wrong = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto expected = static_cast<std::uint8_t>(data[i]);
    if (MuLawByte(samples[i]) != expected || stereo[2 * i] != expected ||
        stereo[2 * i + 1] != expected) {
      // Only the first five mismatches are reported, which keeps a wholly wrong table from
      // flooding the output.
      if (++wrong <= 5) ADD_FAILURE() << "sample " << samples[i];
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Mono samples at 22,050 Hz: a 1 kHz tone, or a full-scale square wave, whose resampling
// overshoots the 16-bit range.
std::vector<std::int16_t> Waveform(bool square, std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Phase of a 1 kHz wave at sample i of 22,050 Hz. The tone peaks at 16,000, and the square
    // wave swings to the int16 limits.
    const double phase = 2 * M_PI * 1000 * static_cast<double>(i) / 22050;
    samples[i] = square ? (std::sin(phase) >= 0 ? 32767 : -32768)
                        : static_cast<std::int16_t>(std::lround(16000 * std::sin(phase)));
  }
  return samples;
}

TEST(WavFileWriterTest, ResampledSpeechKeepsItsLevelAndTheSameSamplesGiveTheSameBytes) {
  const struct {
    const char* name;
    bool square;
    int tolerance;  // of an output sample from the input sample it falls on
  } cases[] = {
      {"tone", false, 200},
      // Clipped where it overshoots, never wrapped round to the other sign.
      {"full-scale square", true, 12000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Small enough for the sink to keep every byte.
    const std::vector<std::int16_t> input = Waveform(c.square, 8000);
    // Two files written at once, as two exports might be: each the same, byte for byte.
    HeaderSink sinks[2];
    WavFileWriter writers[2];
    for (int w = 0; w < 2; ++w) ASSERT_TRUE(writers[w].Open(sinks[w], {44100, 1, 16, false}));
    // Pieces of 3000, 3000 and 2000 samples go to both writers in turn, so any state shared
    // between the writers would make their bytes differ.
    for (std::size_t at = 0; at < input.size(); at += 3000) {
      const auto piece =
          std::span(input).subspan(at, std::min<std::size_t>(3000, input.size() - at));
      for (WavFileWriter& writer : writers) ASSERT_TRUE(writer.Write(piece, 22050));
    }
    for (WavFileWriter& writer : writers) ASSERT_TRUE(writer.Close());
    // Going from 22,050 to 44,100 Hz gives two 16-bit output samples per input sample, so each
    // input sample takes 4 bytes after the 44-byte header: 32,044 bytes in all.
    ASSERT_EQ(sinks[0].Length(), 44 + 4 * std::ssize(input));
    std::vector<std::uint8_t> bytes[2];
    for (int w = 0; w < 2; ++w) {
      bytes[w].resize(static_cast<std::size_t>(sinks[w].Length()));
      ASSERT_EQ(sinks[w].ReadAt(0, bytes[w].data(), bytes[w].size()), std::ssize(bytes[w]));
    }
    EXPECT_EQ(bytes[0], bytes[1]);
    int worst = 0;
    // The output sample at byte 44 + 4i falls on input sample i. The 100 samples at each end are
    // left out of the comparison.
    for (std::size_t i = 100; i + 100 < input.size(); ++i) {
      const auto out = static_cast<std::int16_t>(sinks[0].Le(44 + 4 * i, 2));
      worst = std::max(worst, std::abs(out - input[i]));
    }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(WavFileWriterTest, RawBytesFollowTheSpeechWrittenBeforeThem) {
  HeaderSink sink;
  WavFileWriter writer;
  ASSERT_TRUE(writer.Open(sink, kExportFormat));
  const std::vector<std::int16_t> speech = {0, 32767, -32768};
  const std::vector<std::uint8_t> raw = {0x12, 0x34};
  ASSERT_TRUE(writer.Write(speech, 44100));
  ASSERT_EQ(writer.WriteRaw(raw), 2);
  ASSERT_TRUE(writer.Write(speech, 44100));
  // Each Write of three mono samples gives 6 stereo bytes, so 6 + 2 + 6 make 14.
  EXPECT_EQ(writer.BytesWritten(), 14);
  ASSERT_TRUE(writer.Close());
  ASSERT_EQ(sink.Length(), 58 + 14);
  std::vector<std::uint8_t> data(14);
  ASSERT_EQ(sink.ReadAt(58, data.data(), data.size()), 14);
  // Each sample's mu-law byte appears twice, once per channel, and the raw bytes sit between the
  // two writes, unchanged and in order.
  const std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00, 0x12,
                                              0x34, 0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00};
  EXPECT_EQ(data, expected);
}

}  // namespace
}  // namespace quillorn
