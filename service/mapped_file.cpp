#include "service/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quillorn::service {

MappedFile::~MappedFile() { Close(); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void MappedFile::Close() {
  if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

bool MappedFile::Open(const std::string& path, std::string& error) {
  Close();
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  // A device, FIFO or folder has no size to map (or an endless one, as /dev/zero).
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    error = path + " is not a regular file";
    return false;
  }
  if (info.st_size <= 0) {
    close(fd);
    error = path + " is empty";
    return false;
  }
  if (static_cast<std::uint64_t>(info.st_size) > kMaxMappedFileSize) {
    close(fd);
    error = path + " is too large (" + std::to_string(info.st_size) + " bytes, at most " +
            std::to_string(kMaxMappedFileSize) + ")";
    return false;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  const int mapError = errno;
  close(fd);  // the mapping keeps the file
  if (data == MAP_FAILED) {
    error = "cannot map " + path + ": " + std::strerror(mapError);
    return false;
  }
  // Lookups touch a few scattered pages; reading ahead would only fill memory.
  madvise(data, size, MADV_RANDOM);
  madvise(data, size, MADV_NOHUGEPAGE);
  data_ = static_cast<const char*>(data);
  size_ = size;
  return true;
}

}  // namespace quillorn::service
