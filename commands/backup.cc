#include "commands/backup.h"

#include <cstdio>

#include "image/identity.h"
#include "platform/local_time.h"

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

std::string IsoTime(std::time_t when) { return LocalTime(when, "%Y-%m-%dT%H:%M:%S%z"); }

BackupResult WriteBackup(Files& files, const std::array<uint16_t, 128>& words, const std::string& serial,
                         std::time_t when) {
  BackupResult r;
  const std::string stem = std::string(kBackupDirectory) + "/" + serial + "-" + LocalTime(when, "%Y%m%d-%H%M%S");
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
