#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace t726 {
namespace {

namespace fs = std::filesystem;

std::string dir_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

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
}

// What is in a file's place decides whether the program may write there:
// nothing is ever written through a link planted among its own files, and
// nothing replaces a FIFO, a device or a directory. Each refusal leaves
// what was there as it was.
TEST_F(DiskFilesTest, WritesRefuseWhatIsNotTheirsToReplace) {
  enum class Op { kWrite, kWriteOwn, kAppend, kMakeDirectory };
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> plant;
    Op op;
    std::string error;  // empty: written
  };
  const std::string outside = dir + "/outside";
  auto link_out = [&](const std::string& path) { fs::create_symlink(outside, path); };
  auto fifo = [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); };
  auto device = [](const std::string& path) { fs::create_symlink("/dev/null", path); };
  auto folder = [](const std::string& path) { fs::create_directory(path); };
  auto file = [](const std::string& path) { std::ofstream(path) << "a file"; };
  const Case cases[] = {
      {"an image file's link is followed", link_out, Op::kWrite, ""},
      {"a record's link", link_out, Op::kWriteOwn, "a symbolic link"},
      {"a log's link", link_out, Op::kAppend, "a symbolic link"},
      {"a backups/ link", link_out, Op::kMakeDirectory, "a symbolic link"},
      {"a file for backups/", file, Op::kMakeDirectory, "not a directory"},
      {"a FIFO for an image", fifo, Op::kWrite, "not a regular file"},
      {"a FIFO for a record", fifo, Op::kWriteOwn, "not a regular file"},
      {"a FIFO for a log", fifo, Op::kAppend, "not a regular file"},
      {"a device behind an image's link", device, Op::kWrite, "not a regular file"},
      {"a device for a log", device, Op::kAppend, "a symbolic link"},
      {"a directory for an image", folder, Op::kWrite, "not a regular file"},
      {"a directory for a log", folder, Op::kAppend, "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directory(dir);
    std::ofstream(outside) << "outside";
    c.plant(dir + "/target");
    DiskFiles files(dir);
    FileResult r;
    switch (c.op) {
      case Op::kWrite: r = files.write("target", "new"); break;
      case Op::kWriteOwn: r = files.write("target", "new", Links::kRefuse); break;
      case Op::kAppend: r = files.append(dir + "/target", "row\n", "header\n"); break;
      case Op::kMakeDirectory: r = files.make_directory("target"); break;
    }
    EXPECT_EQ(r.ok, c.error.empty()) << r.error;
    EXPECT_EQ(r.error, c.error);
    std::ifstream in(outside);
    const std::string held((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(held, c.error.empty() ? "new" : "outside") << "nothing written through a refused link";
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
}

TEST_F(DiskFilesTest, AppendsKeepEveryRowAndWriteTheHeaderOnlyIntoAnEmptyFile) {
  DiskFiles files(dir);
  const std::string log = dir + "/run.csv";
  ASSERT_TRUE(files.append(log, "1\n", "h\n").ok);
  ASSERT_TRUE(files.append(log, "2\n", "h\n").ok);
  EXPECT_EQ(files.read(log).value_or(""), "h\n1\n2\n");
  // A row cut short by an earlier crash keeps its own line; an emptied log
  // starts again with the header.
  std::ofstream(log, std::ios::app) << "3 cut";
  ASSERT_TRUE(files.append(log, "4\n", "h\n").ok);
  EXPECT_EQ(files.read(log).value_or(""), "h\n1\n2\n3 cut\n4\n");
  std::ofstream(log, std::ios::trunc).close();
  ASSERT_TRUE(files.append(log, "5\n", "h\n").ok);
  EXPECT_EQ(files.read(log).value_or(""), "h\n5\n");
}

// Sees every sync DiskFiles asks for, and whether the file it is about is
// in place yet; fails the sync of one path when asked.
class SyncRecorder : public DiskFiles {
 public:
  using DiskFiles::DiskFiles;
  struct Sync {
    std::string path;
    bool in_place;  // the path exists (a file: under its own name)
    bool operator==(const Sync&) const = default;
  };
  std::vector<Sync> syncs;
  std::string failing;

 protected:
  int sync(int fd, const std::string& path) override {
    syncs.push_back({path, fs::exists(path)});
    if (path == failing) {
      errno = EIO;
      return -1;
    }
    return DiskFiles::sync(fd, path);
  }
};

// Stations share a log: an append waits for another's lock, and the header
// goes in once however many first rows wait for the new file.
TEST_F(DiskFilesTest, AnAppendWaitsForTheLockAndTwoFirstRowsGetOneHeader) {
  const std::string log = dir + "/run.csv";
  const int held = ::open(log.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto append = [&](const char* row) {
    return std::async(std::launch::async, [&log, row] { return DiskFiles(dir_of(log)).append(log, row, "h\n").ok; });
  };
  std::future<bool> a = append("a\n"), b = append("b\n");
  EXPECT_EQ(a.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "written under another's lock";
  ASSERT_EQ(::flock(held, LOCK_UN), 0);
  ::close(held);
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  const std::string text = DiskFiles(dir).read(log).value_or("");
  EXPECT_TRUE(text == "h\na\nb\n" || text == "h\nb\na\n") << text;
}

// A row is there whole or not at all: a disk that fills mid-row, or a sync
// that fails, leaves the log as it was.
TEST_F(DiskFilesTest, AnAppendThatFailsLeavesNoPartOfItsRow) {
  const std::string log = dir + "/run.csv";
  DiskFiles files(dir);
  ASSERT_TRUE(files.append(log, "1\n", "h\n").ok);
  {
    // The file may grow 3 bytes more: the row's first 3 go out, then EFBIG.
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*was)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4 + 3;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const FileResult r = files.append(log, "a long row\n", "h\n");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, was);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "File too large");
  }
  EXPECT_EQ(files.read(log).value_or(""), "h\n1\n");
  SyncRecorder failing(dir);
  failing.failing = log;
  EXPECT_EQ(failing.append(log, "2\n", "h\n").error, "Input/output error");
  EXPECT_EQ(files.read(log).value_or(""), "h\n1\n") << "no row that the run says is not logged";
}

TEST_F(DiskFilesTest, AWriteIsOnDiskFileAndDirectoryWhenItReturns) {
  SyncRecorder files(dir);
  ASSERT_TRUE(files.make_directory("backups").ok);
  ASSERT_TRUE(files.write("backups/1.bin", "words").ok);
  ASSERT_TRUE(files.append(dir + "/run.csv", "row\n", "").ok);
  ASSERT_TRUE(files.append(dir + "/run.csv", "row\n", "").ok);
  using Sync = SyncRecorder::Sync;
  EXPECT_EQ(files.syncs, (std::vector<Sync>{
                             {dir, true},                     // the new folder's name
                             {dir + "/backups/1.bin", false},  // the content, before the rename
                             {dir + "/backups", true},         // the renamed name
                             {dir + "/run.csv", true},         // each row
                             {dir, true},                      // the new log's name
                             {dir + "/run.csv", true},
                         }));

  // A sync that fails is a write that failed: the old file stays.
  struct Case {
    const char* failing;
    const char* name;
    std::string on_disk;  // after the failed write
  } cases[] = {
      {"/backups/1.bin", "backups/1.bin", "words"},
      {"/backups", "backups/1.bin", "again"},  // in place, but not known to be durable
  };
  for (const Case& c : cases) {
    SyncRecorder failing(dir);
    failing.failing = dir + c.failing;
    FileResult r = failing.write(c.name, "again");
    EXPECT_FALSE(r.ok) << c.failing;
    EXPECT_EQ(r.error, "Input/output error");
    EXPECT_EQ(failing.read(c.name).value_or(""), c.on_disk) << c.failing;
  }
  SyncRecorder failing(dir);
  failing.failing = dir;
  fs::remove(dir + "/backups/1.bin");
  fs::remove(dir + "/backups");
  EXPECT_EQ(failing.make_directory("backups").error, "Input/output error");
}

TEST_F(DiskFilesTest, StaleTemporaryFilesOfTheKnownNamesGo) {
  const char* stale[] = {"medialp.c.tmpAb12Cd", "eedata1.c.tmp000000"};
  const char* kept[] = {"medialp.c", "medialp.c.tmpAb12C", "medialp.c.tmpAb12Cde", "medialp.c.tmp-b12Cd",
                        "notes.txt.tmpAb12Cd", "medialp.c.tmpAb12Cd.bak"};
  for (const char* name : stale) std::ofstream(dir + "/" + name) << "half";
  for (const char* name : kept) std::ofstream(dir + "/" + name) << "mine";
  fs::create_directory(dir + "/eedata.c.tmpXyZ123");  // not a file the program made
  fs::create_symlink("medialp.c", dir + "/medialp1.c.tmpXyZ123");
  DiskFiles(dir).remove_stale_temporaries([](const std::string& name) {
    return name == "medialp.c" || name == "medialp1.c" || name == "eedata.c" || name == "eedata1.c";
  });
  for (const char* name : stale) EXPECT_FALSE(fs::exists(dir + "/" + name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir + "/" + name)) << name;
  EXPECT_TRUE(fs::exists(dir + "/eedata.c.tmpXyZ123"));
  EXPECT_TRUE(fs::is_symlink(dir + "/medialp1.c.tmpXyZ123"));
}

}  // namespace
}  // namespace t726
