// `t726prog settings` against the table and against set: what it lists as
// a setting's values is exactly what set takes and show prints back.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/default_image.h"
#include "image/settings.h"
#include "platform/files.h"
#include "shell/options.h"
#include "shell/settings_list.h"
#include "shell/subcommands.h"

namespace t726 {
namespace {

std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string column;
  while (std::getline(in, column, '\t')) out.push_back(column);
  return out;
}

std::map<std::string, std::vector<std::string>> ListedByName() {
  std::map<std::string, std::vector<std::string>> rows;
  std::stringstream in(FormatSettingsList(false));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> c = Columns(line);
    EXPECT_EQ(c.size(), 5u) << line;
    if (!c.empty()) rows[c[0]] = c;
  }
  return rows;
}

TEST(SettingsList, OneLinePerSettingWithKindAccessPlaceAndValues) {
  const auto rows = ListedByName();
  EXPECT_EQ(rows.size(), Settings().size());
  const std::map<std::string, std::vector<std::string>> want = {
      {"capcode1", {"capcode1", "capcode", "writable", "page 1 item 1", "8-2097151"}},
      {"capcode2", {"capcode2", "capcode", "read-only", "-", "8-2097151"}},
      {"fd1_state", {"fd1_state", "labels", "writable", "page 1 item 49", "OFF|ON"}},
      {"fdc_length", {"fdc_length", "number", "writable", "page 1 item 90", "100|200|300|400|500"}},
      {"baud_rate", {"baud_rate", "labels", "writable", "page 2 item 101", "2400|512|1200"}},
      {"alert_duration", {"alert_duration", "labels", "writable", "page 2 item 114", "8 SEC|16 SEC"}},
      {"ant_range_time", {"ant_range_time", "number", "writable", "page 2 item 117",
                          "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15"}},
      {"hello_message", {"hello_message", "text", "writable", "page 2 item 112", "up to 14 characters"}},
      {"serial_number", {"serial_number", "digits", "read-only", "-", "-"}},
      {"pll_type", {"pll_type", "labels", "read-only", "-", "5166|5170"}},
      {"checksums", {"checksums", "checksums", "read-only", "-", "-"}},
  };
  for (const auto& [name, columns] : want) EXPECT_EQ(rows.at(name), columns) << name;
}

// Every listed value of every writable selection goes through set and comes
// back from show as listed: the list, set and show cannot drift apart.
TEST(SettingsList, EveryListedValueIsTakenBySetAndShownBack) {
  for (const auto& [name, c] : ListedByName()) {
    if (c[2] != "writable" || (c[1] != "labels" && c[1] != "number")) continue;
    std::stringstream values(c[4]);
    std::string value;
    while (std::getline(values, value, '|')) {
      MemoryFiles files;
      files.files["medialp.c"] = DefaultImageFileText();
      std::string out, err;
      ProgramOptions set = ParseOptions({"set", "medialp.c", name + "=" + value}, "");
      ASSERT_EQ(RunFileSubcommand(set, files, out, err), 0) << name << "=" << value << ": " << err;
      out.clear();
      ProgramOptions show = ParseOptions({"show", "medialp.c"}, "");
      ASSERT_EQ(RunFileSubcommand(show, files, out, err), 0) << err;
      std::string shown = out.substr(out.find("\n" + name + ": ") + name.size() + 3);
      shown = shown.substr(0, shown.find('\n'));
      // A numbered label prints its number with a unit or leading zero.
      if (c[1] == "number") shown = std::to_string(std::stoi(shown));
      EXPECT_EQ(shown, value) << name;
    }
  }
}

TEST(SettingsList, JsonOneObjectPerSettingWithNumbersAsNumbers) {
  const std::string json = FormatSettingsList(true);
  for (const char* part :
       {"{\"settings\": [\n  {\"name\": \"capcode1\", \"kind\": \"capcode\", \"writable\": true, \"page\": 1, "
        "\"item\": 1, \"min\": 8, \"max\": 2097151},\n",
        "{\"name\": \"baud_rate\", \"kind\": \"labels\", \"writable\": true, \"page\": 2, \"item\": 101, "
        "\"values\": [2400, 512, 1200]},\n",
        "{\"name\": \"fd1_state\", \"kind\": \"labels\", \"writable\": true, \"page\": 1, \"item\": 49, "
        "\"values\": [\"OFF\", \"ON\"]},\n",
        "{\"name\": \"fd1_title\", \"kind\": \"text\", \"writable\": true, \"page\": 1, \"item\": 43, "
        "\"max_length\": 10},\n",
        "{\"name\": \"serial_number\", \"kind\": \"digits\", \"writable\": false, \"page\": null, \"item\": null},\n",
        "{\"name\": \"checksums\", \"kind\": \"checksums\", \"writable\": false, \"page\": null, \"item\": null}\n]}\n"})
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  size_t objects = 0;
  for (size_t at = json.find("{\"name\""); at != std::string::npos; at = json.find("{\"name\"", at + 1)) ++objects;
  EXPECT_EQ(objects, Settings().size());
}

}  // namespace
}  // namespace t726
