// A directory of its own for a benchmark, with the default image in it as
// medialp.c and medialp1.c, removed at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "image/default_image.h"
#include "platform/files.h"

namespace t726 {

struct ImageDir {
  std::string path;
  ImageDir() {
    char tmpl[] = "/tmp/t726-bench-XXXXXX";
    path = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    DiskFiles(path).write("medialp.c", DefaultImageFileText());
    DiskFiles(path).write("medialp1.c", DefaultImageFileText());
  }
  ~ImageDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ImageDir(const ImageDir&) = delete;
  ImageDir& operator=(const ImageDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace t726
