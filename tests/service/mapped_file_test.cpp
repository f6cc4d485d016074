#include "service/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/support/temp_folder.h"

namespace quillorn::service {
namespace {

TEST(MappedFileTest, MapsARegularFile) {
  testing::TempFolder folder;
  const std::string path = folder.Path() + "/index";
  std::ofstream(path) << "hello";
  MappedFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path, error)) << error;
  EXPECT_EQ(file.Bytes(), "hello");
}

// Whatever the path names, Open answers at once with the reason: it neither waits for a FIFO's
// writer nor reads a device without end.
TEST(MappedFileTest, RefusesWhatIsNotARegularFileOfSaneSize) {
  testing::TempFolder folder;
  const std::string fifo = folder.Path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = folder.Path() + "/empty";
  std::ofstream{empty};
  // Sparse: 5 GiB that take no room on the disk.
  const std::string huge = folder.Path() + "/huge";
  const int fd = open(huge.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{5} << 30), 0);
  close(fd);

  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"/dev/zero", "is not a regular file"},
      {fifo, "is not a regular file"},
      {folder.Path(), "is not a regular file"},
      {empty, "is empty"},
      {huge, "is too large (5368709120 bytes, at most 4294967296)"},
      {folder.Path() + "/missing", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MappedFile file;
    std::string error;
    EXPECT_FALSE(file.Open(c.path, error));
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_TRUE(file.Bytes().empty());
  }
}

}  // namespace
}  // namespace quillorn::service
