// The file an export writes, and the words for why writing it failed.
#ifndef QUILLORN_APP_EXPORT_FILE_H_
#define QUILLORN_APP_EXPORT_FILE_H_

#include <QString>

namespace quillorn {

// The confirmed name with ".wav" added unless it already ends in it, in any letter case.
//
// Example:
//   ExportPath("/home/u/lesson") == "/home/u/lesson.wav"
//   ExportPath("/home/u/Lesson.WAV") == "/home/u/Lesson.WAV"
QString ExportPath(const QString& confirmedName);

// The system's reason for an error number, in Chinese for the errors a file write meets (the
// wording of the C library's Chinese messages), else the C library's own text.
//
// Example:
//   SystemErrorText(EACCES) == "权限不够"
//   SystemErrorText(ENOSPC) == "设备上没有空间"
QString SystemErrorText(int error);

}  // namespace quillorn

#endif  // QUILLORN_APP_EXPORT_FILE_H_
