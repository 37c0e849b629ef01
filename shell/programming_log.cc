#include "shell/programming_log.h"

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

std::string IsoTime(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
  return text;
}

}  // namespace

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
