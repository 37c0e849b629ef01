#include "commands/backup.h"

#include <cstdio>

#include "image/identity.h"

namespace t726 {

std::string PagerSerial(const ImageBytes& bytes, bool checksums_ok) {
  if (!checksums_ok) return "unknown";
  Image image;
  image.data = bytes;
  // Bytes that spell no serial name no pager (a chip of garbage whose
  // checksums happen to match).
  const std::string serial = SerialNumber(image);
  return IsPagerSerial(serial) ? serial : "unknown";
}

namespace {

std::tm Local(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  return tm;
}

}  // namespace

std::string LocalTimeText(std::time_t when) {
  std::tm tm = Local(when);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::string IsoTime(std::time_t when) {
  std::tm tm = Local(when);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
  return text;
}

BackupResult WriteBackup(Files& files, const std::array<uint16_t, 128>& words, const std::string& serial,
                         std::time_t when) {
  BackupResult r;
  std::tm tm = Local(when);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string stem = std::string(kBackupDirectory) + "/" + serial + "-" + stamp;
  r.file = stem + ".bin";
  for (int n = 2; files.exists(r.file); ++n) r.file = stem + "-" + std::to_string(n) + ".bin";

  r.saved = files.make_directory(kBackupDirectory);
  if (!r.saved.ok) return r;
  std::string dump;
  for (uint16_t w : words) {
    dump += char(w & 0xFF);
    dump += char(w >> 8);
  }
  r.saved = files.write(r.file, dump, Links::kRefuse);
  return r;
}

}  // namespace t726
