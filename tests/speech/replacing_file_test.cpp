/*
 * Tests ReplacingFile, which writes new contents under a temporary name beside its target and puts
 * them in the target's place only on Commit. The cases cover commit, discard and destruction
 * without either, the new file's mode under the old file's mode or the umask, symbolic links,
 * devices written in place, and failed opens with their errno. Contents, Put, WriteAll, Names and
 * Mode are small filesystem and POSIX helpers. Names sorts the folder listing, so that any
 * leftover file shows up in a stable comparison.
 */
#include "speech/platform/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quillorn {
namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// True only when one write call takes the whole text, so a short write counts as a failure.
bool WriteAll(int descriptor, const std::string& text) {
  return ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps only the permission bits, because 07777 masks off the file type. The result of stat is not
// checked, so a missing file gives 0 from the zeroed status.
unsigned Mode(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(ReplacingFileTest, TheTargetChangesOnlyOnCommit) {
  struct Case {
    const char* name;
    const char* old;  // nullptr: no file before
    bool commit;
    const char* after;  // nullptr: no file after
  };
  // Each row pairs whether a target existed before with commit or discard. The target changes only
  // on commit, and a discarded new file leaves nothing behind.
  const Case cases[] = {
      {"new file, committed", nullptr, true, "new"},
      {"new file, discarded", nullptr, false, nullptr},
      {"old file, committed", "old", true, "new"},
      {"old file, discarded", "old", false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFolder folder;
    const std::string target = folder.Path() + "/lesson.wav";
    if (c.old != nullptr) Put(target, c.old);
    ReplacingFile file;
    ASSERT_TRUE(file.Open(target)) << file.Error();
    // Written beside the target, under a name that says it is partial.
    EXPECT_TRUE(file.TemporaryPath().starts_with(target + ".partial-")) << file.TemporaryPath();
    // 15 characters after the target: ".partial-" takes 9, which leaves 6 for the name's unique
    // suffix.
    EXPECT_EQ(file.TemporaryPath().size(), target.size() + 15);
    ASSERT_TRUE(WriteAll(file.Descriptor(), "new"));
    EXPECT_EQ(c.old ? Contents(target) : "", c.old ? c.old : "");  // nothing changes meanwhile
    if (c.commit) {
      EXPECT_TRUE(file.Commit()) << file.Error();
    } else {
      file.Discard();
    }
    if (c.after != nullptr) {
      EXPECT_EQ(Contents(target), c.after);
      // Only the target remains, because the temporary file is gone after both commit and discard.
      EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"lesson.wav"});
    } else {
      EXPECT_TRUE(Names(folder.Path()).empty());
    }
  }
}

TEST(ReplacingFileTest, AFileNeitherCommittedNorDiscardedIsRemoved) {
  testing::TempFolder folder;
  const std::string target = folder.Path() + "/lesson.wav";
  Put(target, "old");
  {
    ReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(WriteAll(file.Descriptor(), "new"));
  }
  EXPECT_EQ(Contents(target), "old");
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"lesson.wav"});
}

TEST(ReplacingFileTest, TheNewFileKeepsTheReplacedFilesModeAndANewOneFollowsTheUmask) {
  testing::TempFolder folder;
  const std::string kept = folder.Path() + "/kept.wav", fresh = folder.Path() + "/fresh.wav";
  Put(kept, "old");
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  // umask returns the previous mask, which is restored after the loop so that later tests see it
  // unchanged.
  const mode_t umask = ::umask(027);
  // Nothing is written, so both commits give empty files. kept already exists with 0640, while
  // fresh does not exist, so its mode comes from the umask.
  for (const std::string& target : {kept, fresh}) {
    ReplacingFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Commit());
  }
  ::umask(umask);
  EXPECT_EQ(Mode(kept), 0640u);
  EXPECT_EQ(Mode(fresh), 0640u);  // 0666 less the umask 027
}

TEST(ReplacingFileTest, ASymbolicLinkStaysAndTheFileItLeadsToIsReplaced) {
  testing::TempFolder folder;
  fs::create_directory(folder.Path() + "/real");
  const std::string real = folder.Path() + "/real/lesson.wav";
  const std::string link = folder.Path() + "/link.wav";
  Put(real, "old");
  fs::create_symlink("real/lesson.wav", link);  // relative, from the link's folder
  ReplacingFile file;
  ASSERT_TRUE(file.Open(link));
  // The temporary file is made in the folder of the file the link leads to, not in the link's own
  // folder.
  EXPECT_EQ(fs::path(file.TemporaryPath()).parent_path(), fs::path(folder.Path() + "/real"));
  ASSERT_TRUE(WriteAll(file.Descriptor(), "new"));
  ASSERT_TRUE(file.Commit());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Contents(real), "new");
  EXPECT_EQ(Names(folder.Path() + "/real"), std::vector<std::string>{"lesson.wav"});
}

// A character device gets no temporary path. Writes go straight to it, Commit still succeeds, and
// the device stays a device.
TEST(ReplacingFileTest, ADeviceIsWrittenInPlace) {
  ReplacingFile file;
  ASSERT_TRUE(file.Open("/dev/null")) << file.Error();
  EXPECT_EQ(file.TemporaryPath(), "");
  ASSERT_TRUE(WriteAll(file.Descriptor(), "gone"));
  EXPECT_TRUE(file.Commit());
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(ReplacingFileTest, FailuresSayWhyAndLeaveNothing) {
  testing::TempFolder folder;
  fs::create_directory(folder.Path() + "/folder.wav");
  // A missing parent folder gives ENOENT and a directory as target gives EISDIR. Error reports
  // that errno, and Commit after a failed Open returns false.
  const struct {
    std::string target;
    int error;
  } cases[] = {{folder.Path() + "/missing/lesson.wav", ENOENT},
               {folder.Path() + "/folder.wav", EISDIR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ReplacingFile file;
    EXPECT_FALSE(file.Open(c.target));
    EXPECT_EQ(file.Error(), c.error);
    EXPECT_FALSE(file.Commit());
  }
  // No partial files are left beside either target.
  EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"folder.wav"});
}

}  // namespace
}  // namespace quillorn
