#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace t726 {
namespace {

namespace fs = std::filesystem;

class DiskFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/t726-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(DiskFilesTest, ReplacesWholeFilesKeepsTheirModeAndLeavesNoTemporaryFile) {
  DiskFiles files(dir);
  ASSERT_TRUE(files.write("medialp.c", "old").ok);
  ASSERT_EQ(chmod((dir + "/medialp.c").c_str(), 0640), 0);
  ASSERT_TRUE(files.write("medialp.c", "new content").ok);
  EXPECT_EQ(files.read("medialp.c").value_or(""), "new content");
  struct stat st {};
  ASSERT_EQ(stat((dir + "/medialp.c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(DiskFilesTest, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  DiskFiles files(dir);
  ASSERT_TRUE(files.write("medialp1.c", "saved").ok);
  // A directory in the way of the rename: the new content cannot land.
  fs::create_directory(dir + "/eedata.c");
  FileResult r = files.write("eedata.c", "x");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(files.read("medialp1.c").value_or(""), "saved");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2)
      << "no temporary file left behind";
  std::string error;
  EXPECT_FALSE(files.read("missing.c", &error).has_value());
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace t726
