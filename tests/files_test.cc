#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

TEST_F(DiskFilesTest, ASymlinkStaysAndItsTargetIsReplaced) {
  fs::create_directory(dir + "/elsewhere");
  DiskFiles files(dir);
  ASSERT_TRUE(files.write("elsewhere/save.c", "old").ok);
  fs::create_symlink("elsewhere/save.c", dir + "/medialp1.c");
  fs::create_symlink(dir + "/elsewhere/new.c", dir + "/medialp.c");  // absolute, target missing
  for (const char* name : {"medialp1.c", "medialp.c"}) {
    ASSERT_TRUE(files.write(name, std::string("new ") + name).ok) << name;
    EXPECT_TRUE(fs::is_symlink(dir + "/" + name)) << name << " is still a link";
    EXPECT_EQ(files.read(name).value_or(""), std::string("new ") + name);
  }
  EXPECT_EQ(files.read("elsewhere/save.c").value_or(""), "new medialp1.c");
  EXPECT_EQ(files.read("elsewhere/new.c").value_or(""), "new medialp.c");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/elsewhere"), fs::directory_iterator()), 2)
      << "no temporary file beside the targets";
}

// A directory that takes no new file, whoever runs the test.
class NoNewFiles : public DiskFiles {
 public:
  using DiskFiles::DiskFiles;

 protected:
  int make_temporary(std::string&) override {
    errno = EACCES;
    return -1;
  }
};

TEST_F(DiskFilesTest, WithoutNewFilesAnExistingFileIsWrittenInPlace) {
  DiskFiles plain(dir);
  ASSERT_TRUE(plain.write("medialp.c", "a much longer old content").ok);
  NoNewFiles files(dir);
  FileResult r = files.write("medialp.c", "new");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(files.read("medialp.c").value_or(""), "new") << "nothing of the old content is left";
  r = files.write("eedata.c", "x");
  EXPECT_FALSE(r.ok) << "a file that does not exist cannot be written in place";
  EXPECT_EQ(r.error, "Permission denied");
  EXPECT_FALSE(files.exists("eedata.c"));
}

TEST_F(DiskFilesTest, AReadOnlyDirectoryStillTakesWritesToItsFiles) {
  if (geteuid() == 0) GTEST_SKIP() << "root creates files in a read-only directory";
  DiskFiles files(dir);
  ASSERT_TRUE(files.write("medialp.c", "old").ok);
  ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
  FileResult r = files.write("medialp.c", "new");
  chmod(dir.c_str(), 0755);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(files.read("medialp.c").value_or(""), "new");
}

TEST_F(DiskFilesTest, AnythingButARegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((dir + "/medialp.c").c_str(), 0644), 0);
  fs::create_directory(dir + "/medialp1.c");
  DiskFiles files(dir);
  for (const char* name : {"medialp.c", "medialp1.c"}) {
    std::string error;
    EXPECT_FALSE(files.read(name, &error).has_value()) << name;
    EXPECT_EQ(error, "not a regular file") << name;
  }
  // A FIFO with no reader does not hold up a write either: it is replaced.
  ASSERT_TRUE(files.write("medialp.c", "new").ok);
  EXPECT_EQ(files.read("medialp.c").value_or(""), "new");
}

TEST_F(DiskFilesTest, StaleTemporaryFilesOfTheKnownNamesGo) {
  const char* stale[] = {"medialp.c.tmpAb12Cd", "eedata1.c.tmp000000"};
  const char* kept[] = {"medialp.c", "medialp.c.tmpAb12C", "medialp.c.tmpAb12Cde", "medialp.c.tmp-b12Cd",
                        "notes.txt.tmpAb12Cd", "medialp.c.tmpAb12Cd.bak"};
  for (const char* name : stale) std::ofstream(dir + "/" + name) << "half";
  for (const char* name : kept) std::ofstream(dir + "/" + name) << "mine";
  fs::create_directory(dir + "/eedata.c.tmpXyZ123");  // not a file the program made
  fs::create_symlink("medialp.c", dir + "/medialp1.c.tmpXyZ123");
  DiskFiles(dir).remove_stale_temporaries({"medialp.c", "medialp1.c", "eedata.c", "eedata1.c"});
  for (const char* name : stale) EXPECT_FALSE(fs::exists(dir + "/" + name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
  EXPECT_TRUE(fs::exists(dir + "/eedata.c.tmpXyZ123"));
  EXPECT_TRUE(fs::is_symlink(dir + "/medialp1.c.tmpXyZ123"));
}

}  // namespace
}  // namespace t726
