// The four image files live in one working directory; the program reaches
// them only through this interface, so tests can use an in-memory folder.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace t726 {

struct FileResult {
  bool ok = true;
  std::string error;  // the reason, as strerror gives it, when !ok
};

class Files {
 public:
  virtual ~Files() = default;
  // The whole file, or nullopt with the reason in *error.
  virtual std::optional<std::string> read(const std::string& name, std::string* error = nullptr) = 0;
  // Replaces the file atomically: all of the new content or none of it.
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
  std::map<std::string, bool> directories;
  int writes = 0;
};

}  // namespace t726
