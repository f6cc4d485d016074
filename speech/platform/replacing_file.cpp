#include "speech/platform/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <random>
#include <string_view>

namespace quillorn {

namespace {

constexpr std::string_view kPartial = ".partial-";
constexpr int kRandomLetters = 6;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a write to `path` reaches: symbolic links followed, as far as they lead (the last
// one may lead to a file that does not exist yet).
std::string FollowLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string link(PATH_MAX, '\0');
    const ssize_t size = ::readlink(path.c_str(), link.data(), link.size());
    if (size <= 0) return path;
    link.resize(static_cast<std::size_t>(size));
    path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
  }
  return path;  // a loop: opening it reports ELOOP
}

// The temporary file's name: the target's name, cut so that the whole stays within NAME_MAX
// (before a byte that starts a UTF-8 character), then ".partial-" and random letters.
std::string PartialName(std::string_view name, std::mt19937& random) {
  const std::size_t room = NAME_MAX - kPartial.size() - kRandomLetters;
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string result(name);
  result += kPartial;
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  for (int i = 0; i < kRandomLetters; ++i) result += kLetters[pick(random)];
  return result;
}

}  // namespace

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Fail() {
  error_ = errno != 0 ? errno : EIO;
  CloseDescriptor();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  return false;
}

void ReplacingFile::CloseDescriptor() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

bool ReplacingFile::Open(const std::string& path) {
  Discard();
  error_ = 0;
  target_ = FollowLinks(path);
  struct stat status {};
  const bool exists = ::stat(target_.c_str(), &status) == 0;
  if (exists && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return Fail();
  }
  if (exists && !S_ISREG(status.st_mode)) {
    // A device or a pipe is not replaced: it is written as it is.
    descriptor_ = ::open(target_.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor_ < 0 && errno == EACCES)
      descriptor_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    return descriptor_ >= 0 || Fail();
  }
  // A file the user may not write is not replaced behind its back.
  if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return Fail();
  const std::string folder = FolderOf(target_);
  const std::size_t slash = target_.rfind('/');
  const std::string_view name = slash == std::string::npos
                                    ? std::string_view(target_)
                                    : std::string_view(target_).substr(slash + 1);
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = folder + "/" + PartialName(name, random);
    descriptor_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor_ >= 0) {
      temporary_ = candidate;
      break;
    }
    if (errno != EEXIST) return Fail();
  }
  if (descriptor_ < 0) return Fail();
  if (exists) {
    // Best effort: an owner the user is not cannot be given away, and that is no failure.
    if (status.st_uid != ::geteuid() || status.st_gid != ::getegid()) {
      [[maybe_unused]] const int ignored = ::fchown(descriptor_, status.st_uid, status.st_gid);
    }
    ::fchmod(descriptor_, status.st_mode & 07777);
  }
  return true;
}

bool ReplacingFile::Commit() {
  errno = 0;
  if (descriptor_ < 0) {
    errno = error_ != 0 ? error_ : EBADF;
    return Fail();
  }
  if (temporary_.empty()) {
    // Written in place: a device may not know fsync, which is no failure of the write.
    if (::fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS) return Fail();
    const int closed = ::close(descriptor_);
    descriptor_ = -1;
    return closed == 0 || Fail();
  }
  if (::fsync(descriptor_) != 0) return Fail();
  const int closed = ::close(descriptor_);
  descriptor_ = -1;
  if (closed != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) return Fail();
  temporary_.clear();
  // The rename itself reaches the disk with the folder; the file is in place already, so a
  // folder that cannot be flushed is not reported.
  const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

void ReplacingFile::Discard() {
  CloseDescriptor();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace quillorn
