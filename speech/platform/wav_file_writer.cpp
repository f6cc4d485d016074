#include "speech/platform/wav_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <limits>

#include "speech/platform/half_band_upsampler.h"
#include "speech/platform/mu_law.h"
#include "speech/platform/speech_objects.h"

namespace quillorn {

namespace {

constexpr std::int64_t kLargest32 = std::numeric_limits<std::uint32_t>::max();
// The ds64 chunk without a table: its id and size, three 64-bit sizes and the table's length.
constexpr std::size_t kDs64Bytes = 8 + 28;

// μ-law bytes are handed to libsndfile in blocks of this size: fewer, larger writes of the file.
constexpr std::size_t kEncodedBlockBytes = std::size_t{1} << 20;
// Bytes appended to a file between two starts of the disk's writing.
constexpr std::int64_t kWritebackBytes = std::int64_t{8} << 20;
// Input samples resampled at a time.
constexpr std::size_t kResampleBlock = 16384;

// Whether the writer encodes the file's audio itself (μ-law WAV, mono or stereo) rather than
// libsndfile.
bool EncodesMuLaw(const WavFormat& format) {
  return format.kind == AudioFileKind::kWav && format.muLaw &&
         (format.channels == 1 || format.channels == 2);
}

// libsndfile's major format and encoding for a kind of file.
int SndfileFormat(const WavFormat& format) {
  switch (format.kind) {
    case AudioFileKind::kMp3:
      return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case AudioFileKind::kOggVorbis:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFileKind::kOpus:
      return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case AudioFileKind::kFlac:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFileKind::kWav:
      break;
  }
  return SF_FORMAT_WAV | (format.muLaw                ? SF_FORMAT_ULAW
                          : format.bitsPerSample == 8 ? SF_FORMAT_PCM_U8
                                                      : SF_FORMAT_PCM_16);
}

// Sets the MP3 encoder to a constant bit rate. libsndfile 1.2 takes the rate as a compression
// level: below 32,000 Hz (MPEG-2) it encodes at 160 - level * 152 kbit/s, truncated, which LAME
// then rounds to a rate of its table.
bool SetMp3BitRate(SNDFILE* file, int kilobitsPerSecond) {
  int mode = SF_BITRATE_MODE_CONSTANT;
  // Half a kbit/s below the level that gives the rate exactly, so that truncation keeps it.
  double level = (160.0 - kilobitsPerSecond - 0.5) / 152.0;
  // Setting the mode answers SF_FALSE even when it is taken: the mode is read back instead.
  sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
  return sf_command(file, SFC_GET_BITRATE_MODE, nullptr, 0) == SF_BITRATE_MODE_CONSTANT &&
         sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
}

void PutLe(std::uint8_t* at, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLe32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16)) |
         (static_cast<std::uint32_t>(at[3]) << 24);
}

}  // namespace

std::int64_t DescriptorSink::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(descriptor_, bytes + done, size - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
    if (n == 0) {
      errno = EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  const std::int64_t end = offset + static_cast<std::int64_t>(done);
  if (end - writebackFrom_ >= kWritebackBytes) {
    // Only a hint: a file system or device that cannot take it loses nothing.
    ::sync_file_range(descriptor_, writebackFrom_, end - writebackFrom_, SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = end;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t DescriptorSink::ReadAt(std::int64_t offset, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(descriptor_, bytes + done, size - done, offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t DescriptorSink::Length() {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return -1;
  return status.st_size;
}

// libsndfile writes through these callbacks; a short write is remembered with its errno, since
// libsndfile does not report every one (the header written on closing, for one).
struct WavFileWriter::SinkIo {
  WavSink* sink = nullptr;
  std::int64_t position = 0;
  bool failed = false;
  int error = 0;

  void Failed() {
    if (!failed) error = errno != 0 ? errno : EIO;
    failed = true;
  }
  static SinkIo& Of(void* user) { return *static_cast<SinkIo*>(user); }
  static sf_count_t Length(void* user) {
    SinkIo& io = Of(user);
    errno = 0;
    const std::int64_t length = io.sink->Length();
    if (length < 0) io.Failed();
    return std::max<std::int64_t>(length, 0);
  }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    SinkIo& io = Of(user);
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = io.position;
    if (whence == SEEK_END) base = Length(user);
    io.position = std::max<std::int64_t>(base + offset, 0);
    return io.position;
  }
  static sf_count_t Read(void* data, sf_count_t count, void* user) {
    SinkIo& io = Of(user);
    const std::int64_t n = io.sink->ReadAt(io.position, data, static_cast<std::size_t>(count));
    if (n <= 0) return 0;
    io.position += n;
    return n;
  }
  static sf_count_t Write(const void* data, sf_count_t count, void* user) {
    SinkIo& io = Of(user);
    errno = 0;
    const std::int64_t n = io.sink->WriteAt(io.position, data, static_cast<std::size_t>(count));
    if (n < count) io.Failed();
    if (n <= 0) return 0;
    io.position += n;
    return n;
  }
  static sf_count_t Tell(void* user) { return Of(user).position; }
};

bool WavFormatOfType(int type, WavFormat& format) {
  if (type == 56) {
    format = {44100, 2, 8, true};
    return true;
  }
  switch (type) {
    case kFormatMp3:
      format = {22050, 1, 16, false, AudioFileKind::kMp3};
      return true;
    case kFormatOggVorbis:
      format = {22050, 1, 16, false, AudioFileKind::kOggVorbis};
      return true;
    case kFormatOpus:
      format = {24000, 1, 16, false, AudioFileKind::kOpus};
      return true;
    case kFormatFlac:
      format = {22050, 1, 16, false, AudioFileKind::kFlac};
      return true;
    default:
      break;
  }
  if (type < 4 || type > 39) return false;
  static constexpr std::array<int, 9> kRates = {8000,  11025, 12000, 16000, 22050,
                                                24000, 32000, 44100, 48000};
  const int index = type - 4;
  format.sampleRate = kRates[static_cast<std::size_t>(index / 4)];
  format.channels = (index % 2) + 1;
  format.bitsPerSample = (index % 4) < 2 ? 8 : 16;
  format.muLaw = false;
  format.kind = AudioFileKind::kWav;
  return true;
}

WavFileWriter::WavFileWriter() = default;

WavFileWriter::~WavFileWriter() { Close(); }

bool WavFileWriter::Open(WavSink& sink, const WavFormat& format) {
  Close();
  failed_ = false;
  error_ = 0;
  framesWritten_ = 0;
  rawBytesWritten_ = 0;
  format_ = format;
  inputRate_ = 0;
  encodedBytes_ = 0;
  if (EncodesMuLaw(format)) encoded_.resize(kEncodedBlockBytes);
  SF_INFO info{};
  info.samplerate = format.sampleRate;
  info.channels = format.channels;
  info.format = SndfileFormat(format);
  io_ = std::make_unique<SinkIo>();
  io_->sink = &sink;
  SF_VIRTUAL_IO callbacks{&SinkIo::Length, &SinkIo::Seek, &SinkIo::Read, &SinkIo::Write,
                          &SinkIo::Tell};
  errno = 0;
  file_ = sf_open_virtual(&callbacks, SFM_WRITE, &info, io_.get());
  if (file_ == nullptr) {
    Fail();
    // libsndfile refused the format itself, not the sink: no system error tells why.
    if (error_ == 0) error_ = EINVAL;
  } else if (format.kind == AudioFileKind::kMp3 && !SetMp3BitRate(file_, kMp3KilobitsPerSecond)) {
    error_ = EINVAL;
    Fail();
  }
  return !failed_;
}

void WavFileWriter::Fail() {
  // The sink's own errno, when it failed, is the reason; libsndfile's later calls may change it.
  if (!failed_ && error_ == 0) error_ = io_ && io_->failed ? io_->error : errno;
  failed_ = true;
}

bool WavFileWriter::FlushEncoded() {
  if (encodedBytes_ == 0 || failed_) return !failed_;
  const auto size = static_cast<sf_count_t>(encodedBytes_);
  if (sf_write_raw(file_, encoded_.data(), size) != size) Fail();
  encodedBytes_ = 0;
  return !failed_;
}

bool WavFileWriter::WriteFrames(const std::int16_t* mono, std::size_t frames) {
  if (frames == 0) return !failed_;
  if (EncodesMuLaw(format_)) {
    // libsndfile would convert a few thousand samples per call through its own buffer and
    // write each block; the table encodes them here and the file gets large blocks.
    const auto channels = static_cast<std::size_t>(format_.channels);
    while (frames > 0) {
      const std::size_t room = (kEncodedBlockBytes - encodedBytes_) / channels;
      const std::size_t now = std::min(frames, room);
      EncodeMuLaw(std::span(mono, now), format_.channels, encoded_.data() + encodedBytes_);
      encodedBytes_ += now * channels;
      framesWritten_ += static_cast<std::int64_t>(now);
      mono += now;
      frames -= now;
      if (now == room && !FlushEncoded()) return false;
    }
    return !failed_;
  }
  const std::int16_t* data = mono;
  if (format_.channels == 2) {
    interleaved_.resize(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
      interleaved_[2 * i] = mono[i];
      interleaved_[2 * i + 1] = mono[i];
    }
    data = interleaved_.data();
  }
  const auto count = static_cast<sf_count_t>(frames);
  if (sf_writef_short(file_, data, count) != count) Fail();
  framesWritten_ += count;
  return !failed_;
}

bool WavFileWriter::Write(std::span<const std::int16_t> samples, int inputRate) {
  if (file_ == nullptr || failed_) return false;
  if (inputRate_ == 0) {
    inputRate_ = inputRate;
    if (inputRate * 2 == format_.sampleRate) {
      doubler_ = std::make_unique<HalfBandUpsampler>();
    } else if (inputRate != format_.sampleRate) {
      // Without dither: the same speech gives the same bytes every time (soxr seeds its dither
      // anew for each file), and rounding alone costs a quarter less.
      soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
      io.flags |= SOXR_NO_DITHER;
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      soxr_error_t error = nullptr;
      resampler_ = soxr_create(inputRate, format_.sampleRate, 1, &error, &io, &quality, nullptr);
      if (error != nullptr) {
        resampler_ = nullptr;
        Fail();
        return false;
      }
    }
  } else if (inputRate != inputRate_) {
    Fail();
    return false;
  }
  if (doubler_ != nullptr) {
    // In blocks, so that a long piece needs no output buffer of its size.
    for (std::size_t offset = 0; offset < samples.size(); offset += kResampleBlock) {
      resampled_.clear();
      doubler_->Process(samples.subspan(offset, std::min(samples.size() - offset, kResampleBlock)),
                        resampled_);
      if (!WriteFrames(resampled_.data(), resampled_.size())) return false;
    }
    return true;
  }
  if (resampler_ == nullptr) return WriteFrames(samples.data(), samples.size());
  const double ratio = static_cast<double>(format_.sampleRate) / inputRate_;
  std::size_t offset = 0;
  while (offset < samples.size()) {
    const std::size_t in = std::min<std::size_t>(samples.size() - offset, kResampleBlock);
    resampled_.resize(static_cast<std::size_t>(static_cast<double>(in) * ratio * 2) + 64);
    std::size_t consumed = 0, produced = 0;
    if (soxr_process(resampler_, samples.data() + offset, in, &consumed, resampled_.data(),
                     resampled_.size(), &produced) != nullptr) {
      Fail();
      return false;
    }
    if (!WriteFrames(resampled_.data(), produced)) return false;
    offset += consumed;
  }
  return true;
}

std::int64_t WavFileWriter::WriteRaw(std::span<const std::uint8_t> bytes) {
  if (file_ == nullptr || failed_ || bytes.empty()) return 0;
  if (format_.kind != AudioFileKind::kWav) return 0;  // no raw bytes inside an encoded stream
  if (!FlushEncoded()) return 0;                      // the speech before them goes first
  const sf_count_t written =
      sf_write_raw(file_, bytes.data(), static_cast<sf_count_t>(bytes.size()));
  if (written != static_cast<sf_count_t>(bytes.size())) Fail();
  rawBytesWritten_ += written;
  return written;
}

bool WavFileWriter::Close() {
  if (file_ == nullptr) return !failed_;
  if (doubler_ != nullptr) {
    resampled_.clear();
    doubler_->Flush(resampled_);
    WriteFrames(resampled_.data(), resampled_.size());
    doubler_.reset();
  }
  if (resampler_ != nullptr) {
    resampled_.resize(8192);
    for (;;) {  // flush what the resampler holds back
      std::size_t produced = 0;
      if (soxr_process(resampler_, nullptr, 0, nullptr, resampled_.data(), resampled_.size(),
                       &produced) != nullptr) {
        Fail();
        break;
      }
      if (produced == 0 || !WriteFrames(resampled_.data(), produced)) break;
    }
    soxr_delete(resampler_);
    resampler_ = nullptr;
  }
  FlushEncoded();
  if (sf_close(file_) != 0) Fail();
  file_ = nullptr;
  if (io_->failed) Fail();
  if (!failed_ && !WriteLongHeader()) {
    if (errno == 0) errno = EIO;
    Fail();
  }
  io_.reset();
  return !failed_;
}

bool WavFileWriter::WriteLongHeader() {
  WavSink& sink = *io_->sink;
  errno = 0;
  const std::int64_t length = sink.Length();
  if (length < 0) return false;
  if (format_.kind != AudioFileKind::kWav) return true;  // not RIFF
  if (length - 8 <= kLargest32) return true;             // RIFF holds it
  // The chunks before the audio data, as libsndfile wrote them (their sizes are small).
  std::array<std::uint8_t, 4096> old{};
  const std::int64_t got = sink.ReadAt(0, old.data(), old.size());
  if (got < 12 || std::memcmp(old.data(), "RIFF", 4) != 0 ||
      std::memcmp(old.data() + 8, "WAVE", 4) != 0) {
    errno = got < 0 ? errno : EIO;
    return false;
  }
  std::size_t dataAt = 12;
  while (dataAt + 8 <= static_cast<std::size_t>(got) &&
         std::memcmp(old.data() + dataAt, "data", 4) != 0) {
    const std::uint32_t size = GetLe32(old.data() + dataAt + 4);
    dataAt += 8 + static_cast<std::size_t>(size) + (size & 1);
  }
  const std::int64_t dataBytes = BytesWritten();
  if (dataAt + 8 > static_cast<std::size_t>(got) ||
      static_cast<std::int64_t>(dataAt + 8) + dataBytes > length) {
    errno = EIO;
    return false;
  }
  // Everything after "WAVE" moves up to make room for ds64, from the end backwards so that
  // nothing is overwritten before it has been moved.
  std::vector<std::uint8_t> block(std::size_t{1} << 20);
  for (std::int64_t end = length; end > 12;) {
    const std::int64_t begin = std::max<std::int64_t>(12, end - std::ssize(block));
    const auto size = static_cast<std::size_t>(end - begin);
    errno = 0;
    if (sink.ReadAt(begin, block.data(), size) != static_cast<std::int64_t>(size)) {
      if (errno == 0) errno = EIO;
      return false;
    }
    if (sink.WriteAt(begin + static_cast<std::int64_t>(kDs64Bytes), block.data(), size) !=
        static_cast<std::int64_t>(size)) {
      return false;
    }
    end = begin;
  }
  const std::int64_t newLength = length + static_cast<std::int64_t>(kDs64Bytes);
  const std::int64_t frames = dataBytes / std::max(format_.BytesPerFrame(), 1);
  std::vector<std::uint8_t> header(12 + kDs64Bytes + (dataAt - 12) + 8);
  std::memcpy(header.data(), "RF64", 4);
  PutLe(header.data() + 4, kLargest32, 4);
  std::memcpy(header.data() + 8, "WAVE", 4);
  std::uint8_t* ds64 = header.data() + 12;
  std::memcpy(ds64, "ds64", 4);
  PutLe(ds64 + 4, kDs64Bytes - 8, 4);
  PutLe(ds64 + 8, static_cast<std::uint64_t>(newLength - 8), 8);
  PutLe(ds64 + 16, static_cast<std::uint64_t>(dataBytes), 8);
  PutLe(ds64 + 24, static_cast<std::uint64_t>(frames), 8);
  PutLe(ds64 + 32, 0, 4);  // no table
  std::uint8_t* chunks = ds64 + kDs64Bytes;
  std::memcpy(chunks, old.data() + 12, dataAt + 8 - 12);
  // The fact chunk's frame count, where there is one, is true or says "see ds64".
  for (std::size_t at = 0; at + 8 < dataAt - 12;) {
    const std::uint32_t size = GetLe32(chunks + at + 4);
    if (std::memcmp(chunks + at, "fact", 4) == 0 && size >= 4) {
      PutLe(chunks + at + 8, static_cast<std::uint64_t>(std::min(frames, kLargest32)), 4);
    }
    at += 8 + static_cast<std::size_t>(size) + (size & 1);
  }
  PutLe(chunks + (dataAt - 12) + 4, kLargest32, 4);
  errno = 0;
  return sink.WriteAt(0, header.data(), header.size()) == std::ssize(header);
}

}  // namespace quillorn
