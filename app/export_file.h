// The file an export writes, and the words for why writing it failed.
#ifndef QUILLORN_APP_EXPORT_FILE_H_
#define QUILLORN_APP_EXPORT_FILE_H_

#include <QString>
#include <QStringList>

namespace quillorn {

// The save dialog's filters, one a format of the export (speech/export_format.h), WAV first:
// "WAV 音频 (*.wav)", "MP3 (*.mp3)", "Ogg Vorbis (*.ogg)", "Opus (*.opus)", "FLAC (*.flac)".
QStringList ExportNameFilters();

// The file an export writes: the confirmed name as it is when it ends in a format's extension,
// in any letter case (the typed extension decides the format); else the name with the chosen
// filter's extension added, ".wav" for the WAV filter or none known.
//
// Example:
//   ExportPath("/home/u/lesson") == "/home/u/lesson.wav"
//   ExportPath("/home/u/Lesson.WAV") == "/home/u/Lesson.WAV"
//   ExportPath("/home/u/lesson", "MP3 (*.mp3)") == "/home/u/lesson.mp3"
//   ExportPath("/home/u/lesson.ogg", "MP3 (*.mp3)") == "/home/u/lesson.ogg"
//   ExportPath("/home/u/lesson.txt", "FLAC (*.flac)") == "/home/u/lesson.txt.flac"
QString ExportPath(const QString& confirmedName, const QString& chosenFilter = QString());

// The system's reason for an error number, in Chinese for the errors a file write meets (the
// wording of the C library's Chinese messages), else the C library's own text.
//
// Example:
//   SystemErrorText(EACCES) == "权限不够"
//   SystemErrorText(ENOSPC) == "设备上没有空间"
QString SystemErrorText(int error);

}  // namespace quillorn

#endif  // QUILLORN_APP_EXPORT_FILE_H_
