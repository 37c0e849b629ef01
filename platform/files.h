// The four image files live in one working directory; the program reaches
// them only through this interface, so tests can use an in-memory folder.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace t726 {

// A read of something that is not a plain file (a FIFO, a device, a directory),
// or a write that would replace one.
constexpr const char* kNotARegularFile = "not a regular file";
// A write of one of the program's own files that finds a link in its place.
constexpr const char* kSymbolicLink = "a symbolic link";
// A folder the program keeps its files in that is a file or a link.
constexpr const char* kNotADirectory = "not a directory";
// What DiskFiles puts after a file's name for its temporary files.
constexpr const char* kTemporarySuffix = ".tmpXXXXXX";

struct FileResult {
  bool ok = true;
  std::string error;  // the reason, as strerror gives it, when !ok
};

// PATH made absolute against `start_dir`, so a name given on the command
// line keeps its meaning after the program changes directory.
std::string AbsolutePath(const std::string& path, const std::string& start_dir);

// What a write does with a symbolic link in the file's place.
enum class Links {
  // An image file: the user may have linked it on purpose (medialp.c to a
  // shared copy); the link stays and its target is replaced.
  kFollow,
  // The program's own files (the record of a write, backups, the log): a
  // link there was planted, and writing through it could land anywhere.
  kRefuse,
};

class Files {
 public:
  virtual ~Files() = default;
  // The whole file, or nullopt with the reason in *error.
  virtual std::optional<std::string> read(const std::string& name, std::string* error = nullptr) = 0;
  // Replaces the file atomically: all of the new content or none of it,
  // on disk (file and directory synced) when it returns ok. A symbolic link
  // is followed or refused as `links` says; anything but a regular file in
  // the file's place (a FIFO, a device) is refused. Where the directory
  // takes no new file, the existing file is overwritten in place instead.
  virtual FileResult write(const std::string& name, const std::string& content, Links links = Links::kFollow) = 0;
  // Adds `text` at the end of the file with one write, under an exclusive
  // lock so that programs sharing the file keep every text, and syncs it;
  // `header` goes first when the file is new or empty. Never rewrites what
  // is there; a link or anything but a regular file is refused. Whole or
  // not at all: what a failed write or sync put there is cut off again.
  virtual FileResult append(const std::string& name, const std::string& text, const std::string& header) = 0;
  virtual bool exists(const std::string& name) = 0;
  // Removes a file; a missing one is no error.
  virtual FileResult remove(const std::string& name) = 0;
  // Creates a sub-directory, on disk when it returns ok; one that is there
  // already is no error, a link or a file in its place is.
  virtual FileResult make_directory(const std::string& name) = 0;
  // The names of the plain files directly in the working directory, or in
  // its sub-directory `sub` (none when it is missing).
  virtual std::vector<std::string> names(const std::string& sub = {}) = 0;
};

// Files in a directory on disk.
class DiskFiles : public Files {
 public:
  explicit DiskFiles(std::string dir = ".") : dir_(std::move(dir)) {}
  std::optional<std::string> read(const std::string& name, std::string* error = nullptr) override;
  FileResult write(const std::string& name, const std::string& content, Links links = Links::kFollow) override;
  FileResult append(const std::string& name, const std::string& text, const std::string& header) override;
  bool exists(const std::string& name) override;
  FileResult remove(const std::string& name) override;
  FileResult make_directory(const std::string& name) override;
  std::vector<std::string> names(const std::string& sub = {}) override;
  const std::string& dir() const { return dir_; }
  // Removes the temporary files a killed run left behind for the names
  // `ours` accepts (NAME.tmp and six letters or digits, plain files only).
  // Only safe while the directory is locked against another running program.
  void remove_stale_temporaries(const std::function<bool(const std::string& name)>& ours);

 protected:
  // mkstemp(3) on `tmpl`; tests replace it to act out a directory that
  // refuses new files whoever runs them.
  virtual int make_temporary(std::string& tmpl);
  // Puts a file's or a directory's content on disk (`path` says which);
  // tests replace it to see what is made durable, and in which order, or to
  // fail it.
  virtual int sync(int fd, const std::string& path);

 private:
  std::string path(const std::string& name) const;
  // 0, or errno.
  int sync_directory(const std::string& dir);
  bool write_in_place(const std::string& target, const std::string& content);
  std::string dir_;
};

// Files in memory, for tests. A name in `unwritable` refuses writes, one in
// `unreadable` refuses reads.
class MemoryFiles : public Files {
 public:
  std::optional<std::string> read(const std::string& name, std::string* error = nullptr) override;
  FileResult write(const std::string& name, const std::string& content, Links links = Links::kFollow) override;
  FileResult append(const std::string& name, const std::string& text, const std::string& header) override;
  bool exists(const std::string& name) override { return files.count(name) != 0; }
  FileResult remove(const std::string& name) override;
  // A name in `unwritable` refuses to be made as well.
  FileResult make_directory(const std::string& name) override;
  // The names without a '/' (tests keep other files under absolute names),
  // or those directly under "SUB/".
  std::vector<std::string> names(const std::string& sub = {}) override;

  std::map<std::string, std::string> files;
  std::map<std::string, std::string> unwritable;  // name -> reason
  std::map<std::string, std::string> unreadable;  // name -> reason
  std::set<std::string> directories;
  int writes = 0;
};

}  // namespace t726
