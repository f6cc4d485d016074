// A file mapped read-only into memory: its pages are read from the disk (or the page cache) only
// when touched, and cost the process no memory of its own.
#ifndef QUILLORN_SERVICE_MAPPED_FILE_H_
#define QUILLORN_SERVICE_MAPPED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillorn::service {

// The largest file Open maps: far more than any index, and a bound on what a wrong path costs.
inline constexpr std::uint64_t kMaxMappedFileSize = std::uint64_t{4} << 30;  // 4 GiB

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the whole of `path`, for reading in no particular order (the kernel reads no pages
  // ahead). False, with `error`, when it cannot be opened or mapped, is empty, is not a
  // regular file (a device, FIFO or folder) or is larger than kMaxMappedFileSize.
  bool Open(const std::string& path, std::string& error);

  std::string_view Bytes() const { return {data_, size_}; }

 private:
  void Close();

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_MAPPED_FILE_H_
