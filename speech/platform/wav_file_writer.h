// Writes speech samples into a WAV file of a given audio format type, as they come: the engine's
// mono samples are resampled (doubled by the half-band filter of half_band_upsampler.h, any other
// ratio by libsoxr at high quality; rounded to 16 bits without dither, so that the same speech
// gives the same bytes every time), spread over the channels and encoded
// (libsndfile; μ-law by the writer's own table, in one pass, and handed to the file in blocks of
// 1 MiB). Memory stays the same whatever the length of the speech. The compressed types (MP3,
// Ogg Vorbis, Opus, FLAC) are written the same way, by libsndfile's encoders.
//
// A file whose RIFF sizes would not fit in 32 bits (over 4 GiB) gets an RF64 header when it is
// closed (EBU Tech 3306: "RF64", a ds64 chunk with the 64-bit sizes after "WAVE", the 32-bit
// sizes set to 0xFFFFFFFF); every smaller file is libsndfile's plain RIFF WAVE, byte for byte.
#ifndef QUILLORN_SPEECH_PLATFORM_WAV_FILE_WRITER_H_
#define QUILLORN_SPEECH_PLATFORM_WAV_FILE_WRITER_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct sf_private_tag;
struct soxr;

namespace quillorn {

class HalfBandUpsampler;

// Where a WAV file's bytes go: positioned reads and writes, as libsndfile and the header
// written on closing need them.
class WavSink {
 public:
  virtual ~WavSink() = default;
  // Bytes written; -1, with errno set, on failure.
  virtual std::int64_t WriteAt(std::int64_t offset, const void* data, std::size_t size) = 0;
  // Bytes read (fewer at the end); -1, with errno set, on failure.
  virtual std::int64_t ReadAt(std::int64_t offset, void* data, std::size_t size) = 0;
  // The length of what was written; -1, with errno set, on failure.
  virtual std::int64_t Length() = 0;
};

// A sink over an open file descriptor, which stays the caller's. The disk's writing of what is
// appended is started every few MiB, so that the flush that completes a long file finds little
// left to write.
class DescriptorSink : public WavSink {
 public:
  explicit DescriptorSink(int descriptor) : descriptor_(descriptor) {}
  std::int64_t WriteAt(std::int64_t offset, const void* data, std::size_t size) override;
  std::int64_t ReadAt(std::int64_t offset, void* data, std::size_t size) override;
  std::int64_t Length() override;

 private:
  int descriptor_;
  std::int64_t writebackFrom_ = 0;  // where the bytes not yet handed to the disk begin
};

// The kind of file: WAV, or one of the compressed ones.
enum class AudioFileKind { kWav, kMp3, kOggVorbis, kOpus, kFlac };

struct WavFormat {
  int sampleRate = 22050;
  int channels = 1;
  // For a compressed kind: of the samples before encoding, which its positions count.
  int bitsPerSample = 16;
  bool muLaw = false;
  AudioFileKind kind = AudioFileKind::kWav;
  int BytesPerFrame() const { return channels * bitsPerSample / 8; }
};

// The file format of an audio format type (4 to 39, 56, and the compressed 100 to 103); false for
// any other type.
//
// Example:
//   WavFormatOfType(56, f)  -> true, f == {44100, 2, 8, true, AudioFileKind::kWav}
//   WavFormatOfType(100, f) -> true, f == {22050, 1, 16, false, AudioFileKind::kMp3}
bool WavFormatOfType(int type, WavFormat& format);

// The MP3 bit rate of the export, in kbit/s: enough for speech at 22,050 Hz mono.
inline constexpr int kMp3KilobitsPerSecond = 48;

class WavFileWriter {
 public:
  WavFileWriter();
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  // Starts a file in `sink`, which must outlive the writer's Close. False when libsndfile
  // refuses the format or the sink.
  bool Open(WavSink& sink, const WavFormat& format);
  // Mono samples at `inputRate`, which the first write fixes for the file. False once a write
  // failed.
  bool Write(std::span<const std::int16_t> samples, int inputRate);
  // Bytes appended to the audio data as they are (WAV only: a compressed file takes none);
  // returns how many were written.
  std::int64_t WriteRaw(std::span<const std::uint8_t> bytes);
  // Writes what the resampler still holds and completes the file, as RF64 when it is too long
  // for RIFF. False when any write, or completing the file, failed: then the header may be wrong.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  // The system's error number (errno) of the first failure since Open; 0 when none is known.
  int Error() const { return error_; }
  // Bytes of audio data written so far.
  std::int64_t BytesWritten() const {
    return framesWritten_ * format_.BytesPerFrame() + rawBytesWritten_;
  }

 private:
  bool WriteFrames(const std::int16_t* mono, std::size_t frames);
  // Hands the μ-law bytes encoded so far to libsndfile.
  bool FlushEncoded();
  // Turns the RIFF header libsndfile wrote into an RF64 one when the sizes overflow it.
  bool WriteLongHeader();
  // libsndfile's virtual file over the sink.
  struct SinkIo;
  // Marks the writer failed, keeping the first failure's errno.
  void Fail();

  std::unique_ptr<SinkIo> io_;
  sf_private_tag* file_ = nullptr;
  soxr* resampler_ = nullptr;
  std::unique_ptr<HalfBandUpsampler> doubler_;  // instead of libsoxr for twice the rate
  WavFormat format_;
  int inputRate_ = 0;
  bool failed_ = false;
  int error_ = 0;
  std::int64_t framesWritten_ = 0;
  std::int64_t rawBytesWritten_ = 0;
  std::vector<std::int16_t> resampled_;
  std::vector<std::int16_t> interleaved_;
  // μ-law frames not yet handed to libsndfile, its first encodedBytes_ (counted in
  // framesWritten_ already).
  std::vector<std::uint8_t> encoded_;
  std::size_t encodedBytes_ = 0;
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_WAV_FILE_WRITER_H_
