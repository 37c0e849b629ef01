#include "commands/write_record.h"

#include <optional>

#include "commands/backup.h"

namespace t726 {

FileResult StartWriteRecord(Files& files, const std::string& serial, std::time_t when) {
  return files.write(kWriteRecordFile, "pager " + serial + ", " + LocalTimeText(when) + "\n");
}

void EndWriteRecord(Files& files) { files.remove(kWriteRecordFile); }

std::string FindWriteRecord(Files& files) {
  if (!files.exists(kWriteRecordFile)) return {};
  std::optional<std::string> text = files.read(kWriteRecordFile);
  std::string line = text ? text->substr(0, text->find('\n')) : std::string();
  // Only a line this program could have written is quoted back.
  if (line.rfind("pager ", 0) != 0 || line.size() > 60) line = "unknown pager and time";
  return line;
}

}  // namespace t726
