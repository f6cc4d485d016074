// A file that replaces its target only when it is complete: it is written into a new temporary
// file beside the target, "NAME.partial-XXXXXX", which is renamed over the target on Commit and
// removed on Discard, so a failed or cancelled write leaves the old file as it was. A process
// killed midway leaves the temporary file, whose name says that it is partial.
//
// A symbolic link as the target stays; the file it leads to is replaced. A target that exists
// and is not a regular file (/dev/null, a terminal) cannot be replaced and is written in place.
// The new file keeps the mode and owner of the file it replaces where the system allows; a new
// one gets 0666 less the umask.
//
// Example:
//   ReplacingFile file;
//   if (!file.Open("/home/u/lesson.wav")) return file.Error();  // e.g. ENOENT for the folder
//   ::write(file.Descriptor(), ...);      // into /home/u/lesson.wav.partial-a8Zq0x
//   if (!file.Commit()) return file.Error();  // /home/u/lesson.wav is now the new file
#ifndef QUILLORN_SPEECH_PLATFORM_REPLACING_FILE_H_
#define QUILLORN_SPEECH_PLATFORM_REPLACING_FILE_H_

#include <string>

namespace quillorn {

class ReplacingFile {
 public:
  ReplacingFile() = default;
  // Discards a file neither committed nor discarded.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Starts the new file for `path` (discarding one still open). False, with Error(), when it
  // cannot be created.
  bool Open(const std::string& path);
  // Open for reading and writing; -1 when not open.
  int Descriptor() const { return descriptor_; }
  // Makes the written file the target: flushed to the disk, renamed over the target, and the
  // rename flushed. False, with Error(), when any step failed; the temporary file is removed
  // then and the target is as it was.
  bool Commit();
  // Drops what was written; the target is as it was.
  void Discard();
  // The errno of the last failure; 0 when none.
  int Error() const { return error_; }
  // The temporary file's path while one is open ("" when writing in place or not open).
  const std::string& TemporaryPath() const { return temporary_; }

 private:
  bool Fail();
  void CloseDescriptor();

  int descriptor_ = -1;
  std::string target_;     // the file that is replaced, symbolic links followed
  std::string temporary_;  // "" when writing in place
  int error_ = 0;
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_REPLACING_FILE_H_
