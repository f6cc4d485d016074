// The kinds of file an export writes, told apart by the file name's extension: WAV (the
// program's own format, CCITT mu-law at 44,100 Hz stereo) and the compressed MP3, Ogg Vorbis,
// Opus and FLAC, which keep the engine's own rate and one channel.
#ifndef QUILLORN_SPEECH_EXPORT_FORMAT_H_
#define QUILLORN_SPEECH_EXPORT_FORMAT_H_

#include <span>
#include <string>
#include <string_view>

namespace quillorn {

struct ExportFormat {
  std::string_view name;       // "MP3"
  std::string_view extension;  // ".mp3", in lower case
  int audioFormatType = 0;     // the file stream's format type
};

// Every format, WAV first.
std::span<const ExportFormat> ExportFormats();

// The format whose extension ends `path` (letter case ignored); WAV for any other name.
//
// Example:
//   ExportFormatOfPath("/home/u/Lesson.MP3").name == "MP3"
//   ExportFormatOfPath("/home/u/lesson.opus").extension == ".opus"
//   ExportFormatOfPath("/home/u/lesson.txt").name == "WAV"
//   ExportFormatOfPath("/home/u/mp3").name == "WAV"
const ExportFormat& ExportFormatOfPath(std::string_view path);

// True when `path` ends in one of the formats' extensions (letter case ignored).
//
// Example:
//   HasExportExtension("a.Ogg") == true;  HasExportExtension("a.txt") == false
bool HasExportExtension(std::string_view path);

// What the file holds, for people: the format, its rate and its channels.
//
// Example:
//   DescribeExportFormat(ExportFormatOfPath("x.mp3")) == "MP3, 22050 Hz mono"
//   DescribeExportFormat(ExportFormatOfPath("x.wav")) == "WAV (mu-law), 44100 Hz stereo"
std::string DescribeExportFormat(const ExportFormat& format);

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_EXPORT_FORMAT_H_
