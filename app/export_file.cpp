/*
 * Turns the export formats into the save dialog's filter texts, settles the path an export writes,
 * and words an error number for the user. NameFilter is the shared key: ExportPath finds the
 * chosen format by comparing the dialog's filter text with each format's NameFilter, so the two
 * must match exactly.
 */
#include "app/export_file.h"

#include <cerrno>
#include <cstring>

#include "speech/export_format.h"

namespace quillorn {

namespace {

// The format's extension with its dot, e.g. ".mp3", read as Latin-1.
QString ExtensionText(const ExportFormat& format) {
  return QString::fromLatin1(format.extension.data(),
                             static_cast<qsizetype>(format.extension.size()));
}

// "MP3 (*.mp3)" for MP3; WAV's has a name in Chinese.
QString NameFilter(const ExportFormat& format) {
  const QString name =
      format.extension == ".wav"
          ? QStringLiteral("WAV 音频")
          : QString::fromLatin1(format.name.data(), static_cast<qsizetype>(format.name.size()));
  return name + QStringLiteral(" (*") + ExtensionText(format) + QStringLiteral(")");
}

}  // namespace

QStringList ExportNameFilters() {
  QStringList filters;
  for (const ExportFormat& format : ExportFormats()) filters << NameFilter(format);
  return filters;
}

QString ExportPath(const QString& confirmedName, const QString& chosenFilter) {
  // A name already ending in a format's extension is kept, whatever filter was chosen.
  if (HasExportExtension(confirmedName.toStdString())) return confirmedName;
  for (const ExportFormat& format : ExportFormats()) {
    if (chosenFilter == NameFilter(format)) return confirmedName + ExtensionText(format);
  }
  // No filter matched, e.g. an empty chosenFilter: the first format's extension is added.
  return confirmedName + ExtensionText(ExportFormats().front());
}

QString SystemErrorText(int error) {
  switch (error) {
    case EACCES:
      return QStringLiteral("权限不够");
    case EPERM:
      return QStringLiteral("不允许的操作");
    case ENOENT:
      return QStringLiteral("没有那个文件或目录");
    case ENOTDIR:
      return QStringLiteral("不是目录");
    case EISDIR:
      return QStringLiteral("是一个目录");
    case ENOSPC:
      return QStringLiteral("设备上没有空间");
    case EDQUOT:
      return QStringLiteral("超出磁盘限额");
    case EROFS:
      return QStringLiteral("只读文件系统");
    case EFBIG:
      return QStringLiteral("文件过大");
    case EIO:
      return QStringLiteral("输入/输出错误");
    case ENAMETOOLONG:
      return QStringLiteral("文件名过长");
    case ETXTBSY:
      return QStringLiteral("文本文件忙");
    case EMFILE:
    case ENFILE:
      return QStringLiteral("打开的文件过多");
    default:
      // Any other error gets the C library's text, decoded from the local 8-bit encoding.
      return QString::fromLocal8Bit(std::strerror(error));
  }
}

}  // namespace quillorn
