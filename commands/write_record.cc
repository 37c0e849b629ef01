#include "commands/write_record.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "commands/backup.h"
#include "platform/local_time.h"

namespace t726 {
namespace {

const std::string kPrefix = std::string(kWriteRecordFile) + "-";
constexpr size_t kSerialLength = 8;
// What a record says when its text is not one this program writes.
constexpr const char* kUnknownPager = "unknown pager and time";
constexpr const char* kWritingHead = "writing ";

// The serial as PagerSerial spells the four bytes: eight hex digits.
bool IsSerialSpelling(const std::string& text) {
  return text.size() == kSerialLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The serials a record's name holds: one or two; none for the previous
// version's one record, or a name that is no record.
std::vector<std::string> NamedSerials(const std::string& name) {
  if (name.rfind(kPrefix, 0) != 0) return {};
  const std::string rest = name.substr(kPrefix.size());
  std::vector<std::string> serials;
  if (rest.size() == kSerialLength) serials = {rest};
  else if (rest.size() == 2 * kSerialLength + 1 && rest[kSerialLength] == '-')
    serials = {rest.substr(0, kSerialLength), rest.substr(kSerialLength + 1)};
  for (const std::string& s : serials)
    if (!IsSerialSpelling(s)) return {};
  return serials;
}

std::string Naming(const std::vector<std::string>& serials) {
  if (serials.empty()) return {};
  std::string text = "pager " + serials[0];
  if (serials.size() > 1) text += " (becoming " + serials[1] + ")";
  return text;
}

// The record's first line as it is quoted back. A text this program could
// not have written is not quoted (it may hold anything): the name's serials
// stand in, or nothing can be told.
std::string Description(const std::optional<std::string>& text, const std::vector<std::string>& serials) {
  const std::string line = text ? text->substr(0, text->find('\n')) : std::string();
  const std::string head = serials.empty() ? "pager " : Naming(serials) + ", ";
  const bool printable = std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  const bool ours = printable && line.rfind("pager ", 0) == 0 && line.size() <= 60 && line.rfind(head, 0) == 0;
  if (ours) return line;
  return serials.empty() ? kUnknownPager : Naming(serials) + ", unknown time";
}

// The serial number the previous version's record names, or empty.
std::string LegacySerial(const std::string& description) {
  if (description.rfind("pager ", 0) != 0) return {};
  const std::string serial = description.substr(6, description.find(',') - 6);
  return IsSerialNumber(serial) ? serial : std::string();
}

std::string WordsText(const Words& words) {
  std::string text;
  char hex[8];
  for (uint16_t w : words) {
    std::snprintf(hex, sizeof hex, "%04X", unsigned(w));
    text += hex;
  }
  return text;
}

// The words a record says were being written; none from a record of the
// previous versions, or one whose text is damaged.
std::optional<Words> WritingOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const size_t at = text->find(std::string("\n") + kWritingHead);
  if (at == std::string::npos) return std::nullopt;
  const size_t start = at + 1 + std::string(kWritingHead).size();
  if (text->size() < start + 4 * Words().size()) return std::nullopt;
  Words words;
  for (size_t k = 0; k < words.size(); ++k) {
    unsigned w = 0;
    for (size_t d = 0; d < 4; ++d) {
      const char c = (*text)[start + 4 * k + d];
      const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (v < 0) return std::nullopt;
      w = w * 16 + unsigned(v);
    }
    words[k] = uint16_t(w);
  }
  return words;
}

// Bytes 0-254 alike: byte 255, the high byte of word 127, is the pager's own.
bool HoldsWritten(const Words& held, const Words& written) {
  for (size_t k = 0; k + 1 < held.size(); ++k)
    if (held[k] != written[k]) return false;
  return (held.back() & 0xFF) == (written.back() & 0xFF);
}

struct Found {
  std::string name;
  std::string description;
};

// The records that may concern the pager answering with `serial`, oldest
// first.
std::vector<Found> RecordsOf(Files& files, const std::string& serial) {
  const bool anyone = !IsSerialNumber(serial);
  std::vector<Found> found;
  for (const std::string& name : files.names()) {
    if (name == kWriteRecordFile) {
      const std::string description = Description(files.read(name), {});
      const std::string named = LegacySerial(description);
      if (anyone || named.empty() || named == serial) found.push_back({name, description});
    } else if (IsWriteRecordFile(name)) {
      const std::vector<std::string> of = NamedSerials(name);
      if (anyone || std::find(of.begin(), of.end(), serial) != of.end())
        found.push_back({name, Description(files.read(name), of)});
    }
  }
  // By the time each names ("YYYY-MM-DD HH:MM:SS" sorts as text).
  auto when = [](const Found& f) {
    const size_t comma = f.description.find(", ");
    return comma == std::string::npos ? std::string() : f.description.substr(comma + 2);
  };
  std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) { return when(a) < when(b); });
  return found;
}

}  // namespace

bool IsWriteRecordFile(const std::string& name) { return name == kWriteRecordFile || !NamedSerials(name).empty(); }

bool IsSerialNumber(const std::string& text) {
  return text.size() == kSerialLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> RecordSerials(const std::string& held, const std::string& given) {
  std::vector<std::string> serials;
  if (IsSerialNumber(held)) serials.push_back(held);
  if (IsSerialNumber(given) && given != held) serials.push_back(given);
  if (serials.empty()) serials.push_back(held);
  return serials;
}

std::string WriteRecordFile(const std::vector<std::string>& serials) {
  std::string name = kWriteRecordFile;
  for (const std::string& s : serials) name += "-" + s;
  return name;
}

FileResult StartWriteRecord(Files& files, const std::vector<std::string>& serials, const Words& writing,
                            std::time_t when) {
  return files.write(WriteRecordFile(serials),
                     Naming(serials) + ", " + LocalTime(when) + "\n" + kWritingHead + WordsText(writing) + "\n",
                     Links::kRefuse);
}

FileResult EndWriteRecords(Files& files, const std::vector<std::string>& serials) {
  FileResult removed;
  auto remove = [&](const std::string& name) {
    FileResult r = files.remove(name);
    if (removed.ok) removed = r;
  };
  for (const std::string& name : files.names()) {
    if (name == kWriteRecordFile) {
      const std::string named = LegacySerial(Description(files.read(name), {}));
      if (named.empty() || std::find(serials.begin(), serials.end(), named) != serials.end()) remove(name);
      continue;
    }
    const std::vector<std::string> of = NamedSerials(name);
    if (std::any_of(of.begin(), of.end(),
                    [&](const std::string& s) { return std::find(serials.begin(), serials.end(), s) != serials.end(); }))
      remove(name);
  }
  return removed;
}

std::vector<std::string> FindWriteRecords(Files& files, const std::string& serial) {
  std::vector<std::string> descriptions;
  for (const Found& f : RecordsOf(files, serial)) descriptions.push_back(f.description);
  return descriptions;
}

std::vector<std::string> ClearEndedWriteRecords(Files& files, const std::string& serial, const Words& held) {
  std::vector<std::string> cleared;
  for (const Found& f : RecordsOf(files, serial)) {
    const std::optional<Words> written = WritingOf(files.read(f.name));
    if (written && HoldsWritten(held, *written) && files.remove(f.name).ok) cleared.push_back(f.description);
  }
  return cleared;
}

}  // namespace t726
