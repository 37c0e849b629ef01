// The four image files live in one working directory; the program reaches
// them only through this interface, so tests can use an in-memory folder.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace t726 {

// A read of something that is not a plain file (a FIFO, a device, a directory).
constexpr const char* kNotARegularFile = "not a regular file";
// What DiskFiles puts after a file's name for its temporary files.
constexpr const char* kTemporarySuffix = ".tmpXXXXXX";

struct FileResult {
  bool ok = true;
  std::string error;  // the reason, as strerror gives it, when !ok
};

class Files {
 public:
  virtual ~Files() = default;
  // The whole file, or nullopt with the reason in *error.
  virtual std::optional<std::string> read(const std::string& name, std::string* error = nullptr) = 0;
  // Replaces the file atomically: all of the new content or none of it;
  // a symbolic link stays and its target is replaced. Where the directory
  // takes no new file, the existing file is overwritten in place instead.
  virtual FileResult write(const std::string& name, const std::string& content) = 0;
  virtual bool exists(const std::string& name) = 0;
  // Removes a file; a missing one is no error.
  virtual FileResult remove(const std::string& name) = 0;
  // Creates a sub-directory; one that is there already is no error.
  virtual FileResult make_directory(const std::string& name) = 0;
};

// Files in a directory on disk.
class DiskFiles : public Files {
 public:
  explicit DiskFiles(std::string dir = ".") : dir_(std::move(dir)) {}
  std::optional<std::string> read(const std::string& name, std::string* error = nullptr) override;
  FileResult write(const std::string& name, const std::string& content) override;
  bool exists(const std::string& name) override;
  FileResult remove(const std::string& name) override;
  FileResult make_directory(const std::string& name) override;
  const std::string& dir() const { return dir_; }
  // Removes the temporary files a killed run left behind for these names
  // (NAME.tmp and six letters or digits, plain files only). Only safe while
  // the directory is locked against another running program.
  void remove_stale_temporaries(const std::vector<std::string>& names);

 protected:
  // mkstemp(3) on `tmpl`; tests replace it to act out a directory that
  // refuses new files whoever runs them.
  virtual int make_temporary(std::string& tmpl);

 private:
  std::string path(const std::string& name) const;
  std::string dir_;
};

// Files in memory, for tests. A name in `unwritable` refuses writes, one in
// `unreadable` refuses reads.
class MemoryFiles : public Files {
 public:
  std::optional<std::string> read(const std::string& name, std::string* error = nullptr) override;
  FileResult write(const std::string& name, const std::string& content) override;
  bool exists(const std::string& name) override { return files.count(name) != 0; }
  FileResult remove(const std::string& name) override;
  // A name in `unwritable` refuses to be made as well.
  FileResult make_directory(const std::string& name) override;

  std::map<std::string, std::string> files;
  std::map<std::string, std::string> unwritable;  // name -> reason
  std::map<std::string, std::string> unreadable;  // name -> reason
  std::set<std::string> directories;
  int writes = 0;
};

}  // namespace t726
