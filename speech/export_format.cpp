/*
 * Maps output file names to export formats. A fixed table pairs each display name and extension
 * with an audio format type. Lookups match the path's ending without regard to case, and an
 * unmatched path falls back to the first entry.
 */
#include "speech/export_format.h"

#include <array>

#include "speech/platform/speech_objects.h"
#include "speech/platform/wav_file_writer.h"

namespace quillorn {

namespace {

constexpr std::array<ExportFormat, 5> kFormats = {{
    {"WAV", ".wav", kFormatMuLaw44kStereo},
    {"MP3", ".mp3", kFormatMp3},
    {"Ogg Vorbis", ".ogg", kFormatOggVorbis},
    {"Opus", ".opus", kFormatOpus},
    {"FLAC", ".flac", kFormatFlac},
}};

// lowerSuffix must already be lower case; only ASCII letters in text are folded, so ".WAV" matches
// ".wav".
bool EndsWithIgnoringCase(std::string_view text, std::string_view lowerSuffix) {
  if (text.size() < lowerSuffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - lowerSuffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != lowerSuffix[i]) return false;
  }
  return true;
}

const ExportFormat* FindByExtension(std::string_view path) {
  for (const ExportFormat& format : kFormats) {
    if (EndsWithIgnoringCase(path, format.extension)) return &format;
  }
  return nullptr;
}

}  // namespace

std::span<const ExportFormat> ExportFormats() { return kFormats; }

const ExportFormat& ExportFormatOfPath(std::string_view path) {
  const ExportFormat* format = FindByExtension(path);
  // A path with no known extension gets the first table entry; HasExportExtension tells whether
  // one actually matched.
  return format != nullptr ? *format : kFormats.front();
}

bool HasExportExtension(std::string_view path) { return FindByExtension(path) != nullptr; }

std::string DescribeExportFormat(const ExportFormat& format) {
  WavFormat file;
  // Sample rate, channel count and the mu-law flag all come from WavFormatOfType for the format's
  // type.
  WavFormatOfType(format.audioFormatType, file);
  std::string text(format.name);
  if (file.muLaw) text += " (mu-law)";
  text += ", " + std::to_string(file.sampleRate) + " Hz ";
  // Any channel count other than 1 is described as stereo.
  text += file.channels == 1 ? "mono" : "stereo";
  return text;
}

}  // namespace quillorn
