#include "shell/programming_log.h"

#include <vector>

#include "platform/local_time.h"

namespace t726 {

namespace {

// A field with a comma, a quote or a line end is quoted; a line end (a
// carriage return as a newline: readers take either for one) becomes a
// blank, so a row stays one line.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c == '\n' || c == '\r' ? ' ' : c;
  }
  return out + "\"";
}

}  // namespace

bool ParseLogRow(const std::string& line, LogRow& row, std::string* why) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r' && c != '\n') {
      fields.back() += c;
    }
  }
  if (fields.size() != 12) {
    *why = "has " + std::to_string(fields.size()) + " fields, not 12";
    return false;
  }
  std::tm tm{};
  const char* end = strptime(fields[0].c_str(), "%Y-%m-%dT%H:%M:%S%z", &tm);
  if (end == nullptr || *end != '\0') {
    *why = "no time in its first field";
    return false;
  }
  row.when = timegm(&tm) - tm.tm_gmtoff;
  row.subcommand = fields[1];
  row.serial_before = fields[2];
  row.serial_after = fields[3];
  for (int k = 0; k < 6; ++k) row.capcodes[k] = fields[size_t(4 + k)];
  row.backup = fields[10];
  row.result = fields[11];
  return true;
}

std::string FormatLogRow(const LogRow& row) {
  std::string line = IsoTime(row.when) + "," + CsvField(row.subcommand) + "," + CsvField(row.serial_before) + "," +
                     CsvField(row.serial_after);
  for (const std::string& c : row.capcodes) line += "," + CsvField(c);
  return line + "," + CsvField(row.backup) + "," + CsvField(row.result) + "\n";
}

FileResult AppendLogRow(Files& files, const std::string& file, const LogRow& row) {
  return files.append(file, FormatLogRow(row), kLogHeader);
}

}  // namespace t726
