#include "commands/write_record.h"

#include <algorithm>
#include <optional>

#include "commands/backup.h"

namespace t726 {
namespace {

const std::string kPrefix = std::string(kWriteRecordFile) + "-";
// What a record says when its text is not one this program writes.
constexpr const char* kUnknownPager = "unknown pager and time";

// The record's line as it is quoted back. A text this program could not
// have written is not quoted (it may hold anything): the name's serial
// stands in, or nothing can be told.
std::string Description(Files& files, const std::string& name, const std::string& serial) {
  std::optional<std::string> text = files.read(name);
  std::string line = text ? text->substr(0, text->find('\n')) : std::string();
  const std::string head = "pager " + (serial.empty() ? std::string() : serial + ", ");
  const bool ours = line.rfind("pager ", 0) == 0 && line.size() <= 60 && line.rfind(head, 0) == 0;
  if (ours) return line;
  return serial.empty() ? kUnknownPager : "pager " + serial + ", unknown time";
}

// The serial number the previous version's record names, or empty.
std::string LegacySerial(const std::string& description) {
  if (description.rfind("pager ", 0) != 0) return {};
  const std::string serial = description.substr(6, description.find(',') - 6);
  return IsSerialNumber(serial) ? serial : std::string();
}

}  // namespace

std::string WriteRecordFile(const std::string& serial) { return kPrefix + serial; }

bool IsWriteRecordFile(const std::string& name) {
  if (name == kWriteRecordFile) return true;
  // The serial as PagerSerial spells the four bytes: eight hex digits.
  return name.size() == kPrefix.size() + 8 && name.rfind(kPrefix, 0) == 0 &&
         std::all_of(name.begin() + long(kPrefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool IsSerialNumber(const std::string& text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string RecordSerial(const std::string& held, const std::string& given) {
  return IsSerialNumber(held) || !IsSerialNumber(given) ? held : given;
}

FileResult StartWriteRecord(Files& files, const std::string& serial, std::time_t when) {
  return files.write(WriteRecordFile(serial), "pager " + serial + ", " + LocalTimeText(when) + "\n", Links::kRefuse);
}

FileResult EndWriteRecord(Files& files, const std::string& serial) {
  FileResult removed = files.remove(WriteRecordFile(serial));
  if (files.exists(kWriteRecordFile)) {
    const std::string named = LegacySerial(Description(files, kWriteRecordFile, ""));
    if (named.empty() || named == serial) {
      FileResult legacy = files.remove(kWriteRecordFile);
      if (removed.ok) removed = legacy;
    }
  }
  return removed;
}

std::vector<std::string> FindWriteRecords(Files& files, const std::string& serial) {
  const bool anyone = !IsSerialNumber(serial);
  std::vector<std::string> found;
  for (const std::string& name : files.names()) {
    if (name == kWriteRecordFile) {
      const std::string description = Description(files, name, "");
      const std::string named = LegacySerial(description);
      if (anyone || named.empty() || named == serial) found.push_back(description);
    } else if (IsWriteRecordFile(name)) {
      const std::string of = name.substr(kPrefix.size());
      if (anyone || of == serial) found.push_back(Description(files, name, of));
    }
  }
  // By the time each names ("YYYY-MM-DD HH:MM:SS" sorts as text).
  auto when = [](const std::string& d) {
    const size_t comma = d.find(", ");
    return comma == std::string::npos ? std::string() : d.substr(comma + 2);
  };
  std::stable_sort(found.begin(), found.end(),
                   [&](const std::string& a, const std::string& b) { return when(a) < when(b); });
  return found;
}

}  // namespace t726
