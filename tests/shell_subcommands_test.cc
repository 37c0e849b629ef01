// show, diff and set on image files in memory: the names and values of the
// default image, the file forms, the validation of set and what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/json_document.h"
#include "image/checksum.h"
#include "image/default_image.h"
#include "image/image_file.h"
#include "image/image_source.h"
#include "image/setting_changes.h"
#include "image/settings.h"
#include "platform/files.h"
#include "commands/exit_status.h"
#include "shell/options.h"
#include "shell/subcommands.h"

namespace t726 {
namespace {

struct Outcome {
  int status;
  std::string out, err;
};

struct Shell {
  MemoryFiles files;
  Shell() { files.files["medialp.c"] = DefaultImageFileText(); }

  Outcome operator()(const std::vector<std::string>& args) {
    ProgramOptions o = ParseOptions(args, "");
    EXPECT_EQ(o.action, ProgramOptions::Action::kRun) << o.error;
    Outcome r{};
    r.status = RunFileSubcommand(o, files, r.out, r.err);
    return r;
  }
  // "name: value" lines of show as a map.
  std::map<std::string, std::string> Show(const std::string& file) {
    Outcome r = (*this)({"show", file});
    EXPECT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < r.out.size()) {
      size_t end = r.out.find('\n', start);
      std::string line = r.out.substr(start, end - start);
      values[line.substr(0, line.find(": "))] = line.substr(line.find(": ") + 2);
      start = end + 1;
    }
    return values;
  }
};

std::string Dump(const Image& image, size_t size = 256) {
  std::string bytes(size, '\x5A');
  for (int i = 0; i < Image::kSize; ++i) bytes[i] = char(image.data[i] & 0xFF);
  return bytes;
}

TEST(ShowSubcommand, TheDefaultImageByName) {
  Shell shell;
  const std::map<std::string, std::string> v = shell.Show("medialp.c");
  const std::map<std::string, std::string> want = {
      {"capcode1", "1234567"}, {"capcode4", "1234568"}, {"capcode1_tone_a", "ALPHA"},
      {"fd1_title", "1111111111"}, {"fd1_state", "ON"}, {"fd1_length", "500"}, {"fdc_title", "CCCCCCCCCC"},
      {"baud_rate", "1200"}, {"pocsag_polarity", "NORMAL"}, {"alert_duration", "16 SEC"},
      {"tone_d", "4"}, {"antenna_icon", "OUT OF RANGE"}, {"ant_range_time", "04 MIN."},
      {"reminder_timeout", "ALWAYS ON"}, {"numeric_char_set", "0-9,ABCDE'SP'"},
      {"lcd_hold_time", "10 SEC."}, {"lcd_contrast", "20"}, {"country", "ENGLISH  (USA)"},
      {"game", "ENABLE"}, {"hello_message", "WELCOME TO KVO"},
      // The pager's own, from bytes 96-127.
      {"serial_number", "12345678"}, {"frequency_mhz", "155.9750"}, {"frequency_upper_mhz", "999.9999"},
      {"frequency_lower_mhz", "100.0000"}, {"password_enabled", "ON"}, {"password", "7395"},
      {"pll_type", "5170"}, {"sub_if_21_4_mhz", "YES"}, {"programming", "PC ONLY"},
      {"r_count", "512"}, {"n_count", "4688"}, {"capcode2", "1234567"}, {"capcode3", "1234567"},
      {"capcode2_tone_d", "ALPHA"}, {"checksums", "ok"},
  };
  for (const auto& [name, value] : want) EXPECT_EQ(v.at(name), value) << name;
  // One line per setting of the table, in its order, names unique.
  EXPECT_EQ(v.size(), Settings().size());
  std::set<std::string> names;
  for (const Setting& s : Settings()) EXPECT_TRUE(names.insert(s.name).second) << s.name;
}

// A selection is its trimmed label, what set takes back; a number is a JSON
// number wherever the text is one, a folder length of 0 as much as 500.
TEST(ShowSubcommand, JsonGivesTrimmedLabelsAndNumbers) {
  Shell shell;
  Image image;
  ASSERT_TRUE(ParseImageAnyLength(shell.files.files["medialp.c"], image).ok());
  image.data[55] = int16_t(image.data[55] & ~0xF0);  // folder 2's length code 0
  RefreshChecksums(image);
  shell.files.files["medialp.c"] = FormatImage(image, HexCase::kUpper);
  Outcome r = shell({"show", "--json", "medialp.c"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(shell.Show("medialp.c").at("fd2_length"), "0");
  for (const char* part : {"{\n  \"capcode1\": 1234567,\n", "\"fd1_state\": \"ON\",", "\"fd1_beep\": \"ON\",",
                           "\"fd1_length\": 500,", "\"fd2_length\": 0,", "\"pll_type\": 5170,",
                           "\"sub_if_21_4_mhz\": \"YES\",", "\"r_count\": 512,",
                           "\"lcd_contrast\": 20,", "\"frequency_mhz\": 155.9750,", "\"baud_rate\": 1200,",
                           "\"serial_number\": \"12345678\",", "\"password\": \"7395\",",
                           "\"password_enabled\": \"ON\",", "\"country\": \"ENGLISH  (USA)\",",
                           "\"numeric_char_set\": \"0-9,ABCDE'SP'\",", "\"checksums\": \"ok\"\n}\n"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

TEST(ShowSubcommand, TextFormsAndDumpsAreTakenAsTheEditorTakesThem) {
  // A UK image: the pound sign is 0x23 on the screen and 0xA0 in the pager.
  Image pager = DefaultImage();
  pager.data[5] = 1;
  pager.data[layout::title_byte(1, 0)] = 0xA0;
  Image screen = pager;
  screen.data[layout::title_byte(1, 0)] = 0x23;
  Shell shell;
  shell.files.files["medialp.c"] = FormatImage(pager, HexCase::kUpper);   // pager form by name
  shell.files.files["eedata.c"] = FormatImage(pager, HexCase::kLower);
  shell.files.files["eedata1.c"] = FormatWords(pager);
  shell.files.files["save.txt"] = FormatImage(screen, HexCase::kUpper);  // screen form
  shell.files.files["pager.bin"] = Dump(pager);
  shell.files.files["93c66.bin"] = Dump(pager, 512);
  for (const char* file : {"medialp.c", "eedata.c", "eedata1.c", "save.txt", "pager.bin", "93c66.bin"})
    EXPECT_EQ(shell.Show(file).at("fd1_title"), "#111111111") << file;

  shell.files.files["short.c"] = "00 11 22";
  shell.files.files["odd.bin"] = std::string(300, '\xFF');
  for (const char* file : {"short.c", "odd.bin", "missing.c"}) {
    Outcome r = shell({"show", file});
    EXPECT_EQ(r.status, kExitCouldNot) << file;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(std::string("t726prog: show: ") + file + ": "), std::string::npos) << r.err;
  }
  EXPECT_NE(shell({"show", "odd.bin"}).err.find("nor a raw dump of 256 or 512 bytes (it has 300 bytes)"),
            std::string::npos);
  EXPECT_NE(shell({"show", "missing.c"}).err.find("cannot read"), std::string::npos);
}

TEST(DiffSubcommand, NamesWhatDiffersOnTextAndDumps) {
  Shell shell;
  Image other = DefaultImage();
  other.data[0] = int16_t((other.data[0] & ~0x03) | 0x02);  // 512 baud
  other.data[105] = 0x99;                                     // serial number
  shell.files.files["pager.bin"] = Dump(other);
  shell.files.files["same.bin"] = Dump(DefaultImage());

  Outcome r = shell({"diff", "medialp.c", "pager.bin"});
  EXPECT_EQ(r.status, 1);
  // The first record (bytes 0-15) now misses its checksum; the serial
  // number carries none.
  EXPECT_EQ(r.out,
            "baud_rate: 1200 -> 512\n"
            "serial_number: 12345678 -> 12349978\n"
            "checksums: ok -> bad in record 1\n");
  r = shell({"diff", "medialp.c", "same.bin"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");

  // Bytes no setting covers are named by number; a record's checksum byte
  // follows the setting that changed in it and is not named again.
  const int baud_512 = (DefaultImage().data[0] & ~0x03) | 0x02;
  struct Case {
    std::vector<std::pair<int, int>> bytes;  // byte, new value
    bool fresh_checksums;
    std::string lines;
  } cases[] = {
      {{{250, 0xFE}}, false, "byte 250: FF -> FE\n"},
      {{{255, 0x00}}, false, "byte 255: FF -> 00\n"},
      {{{61, 0x07}}, false, "checksums: ok -> bad in record 4\nbyte 61: 3C -> 07\n"},
      {{{0, baud_512}}, false, "baud_rate: 1200 -> 512\nchecksums: ok -> bad in record 1\n"},
      {{{0, baud_512}}, true, "baud_rate: 1200 -> 512\n"},
  };
  for (const Case& c : cases) {
    Image changed = DefaultImage();
    for (auto [byte, value] : c.bytes) changed.data[size_t(byte)] = int16_t(value);
    if (c.fresh_checksums) RefreshChecksums(changed);
    shell.files.files["changed.bin"] = Dump(changed);
    r = shell({"diff", "same.bin", "changed.bin"});
    EXPECT_EQ(r.status, kExitDiffers);
    EXPECT_EQ(r.out, c.lines);
  }
  // Bits 4-7 of a frequency's last byte are no digit of it: named by
  // number also when the frequency beside them changes.
  for (const auto& [byte, name] : {std::pair{115, "frequency_mhz"}, {119, "frequency_upper_mhz"},
                                   {123, "frequency_lower_mhz"}}) {
    Image changed = DefaultImage();
    changed.data[size_t(byte)] ^= 0x11;
    shell.files.files["frequency.bin"] = Dump(changed);
    r = shell({"diff", "same.bin", "frequency.bin"});
    EXPECT_EQ(r.out.rfind(std::string(name) + ": ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("byte " + std::to_string(byte) + ": "), std::string::npos) << r.out;
  }
  ASSERT_EQ(shell({"set", "changed.bin", "melody=default"}).status, 0);
  EXPECT_EQ(shell({"diff", "same.bin", "changed.bin"}).out,
            "baud_rate: 1200 -> 512\nmelody: USER DEFINE -> DEFAULT\n");
  // One image in two text forms is the same image.
  Image uk = DefaultImage();
  uk.data[5] = 1;
  uk.data[size_t(layout::title_byte(1, 0))] = 0xA0;  // the pound sign in the pager's code
  RefreshChecksums(uk);
  shell.files.files["uk.bin"] = Dump(uk);
  ASSERT_EQ(shell({"set", "uk.bin", "game=enable"}).status, 0);
  Image screen;
  shell.files.files["uk.txt"] = "";
  {
    ImageSource source;
    std::string why;
    ASSERT_TRUE(ParseImageSource("uk.bin", shell.files.files["uk.bin"], source, &why)) << why;
    screen = ScreenView(source.image);
  }
  shell.files.files["uk.txt"] = FormatImage(screen, HexCase::kUpper);
  r = shell({"diff", "uk.bin", "uk.txt"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(shell({"diff", "medialp.c", "gone.c"}).status, kExitCouldNot);
}

TEST(SetSubcommand, RefusesWhatTheEditorWouldNotTakeAndLeavesTheFile) {
  struct Case {
    std::string change, message;
  } cases[] = {
      {"volume=3", "no setting is named \"volume\""},
      {"baud_rate", "\"baud_rate\" is not NAME=VALUE"},
      {"serial_number=87654321", "serial_number: read-only"},
      {"checksums=ok", "checksums: read-only"},
      {"capcode2=1000", "capcode2: read-only"},
      {"baud_rate=300", "baud_rate: \"300\" is not one of its values: 2400, 512, 1200"},
      {"baud_rate=", "baud_rate: \"\" is not one of"},
      {"fd1_state=maybe", "fd1_state: \"maybe\" is not one of its values: OFF, ON"},
      {"fd1_length=600", "fd1_length: \"600\" is not one of its values: 100-500 in steps of 100"},
      {"fd1_length=0", "100-500"},
      {"ant_range_time=0", "ant_range_time: \"0\" is not one of its values: 1-15"},
      {"repeat_time=5", "1-4"},
      {"lcd_contrast=32", "0-31"},
      {"capcode1=7", "capcode1: \"7\" is out of range 8-2097151"},
      {"capcode4=2097152", "out of range 8-2097151"},
      {"capcode5=12a", "capcode5: \"12a\" is not a capcode"},
      {"capcode6=-9", "not a capcode"},
      {"fd1_title=ABCDEFGHIJK", "fd1_title: \"ABCDEFGHIJK\" has 11 characters: up to 10"},
      {"hello_message=123456789012345", "up to 14 characters"},
      {"fd2_title=TAB\there", "outside 0x20-0x7F"},
      {"hello_message=caf\xc3\xa9", "\"caf\xc3\xa9\" has a character outside 0x20-0x7F"},
      {"fd1_title=\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "has a character outside"},
      {"fd1_title=\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "has 11 characters"},
      {"fd1_title=\\x4", "has a backslash that is neither"},
      {"fd1_title=a\\b", "has a backslash that is neither"},
      {"lcd_hold_time=11", "lcd_hold_time: \"11\" is not one of its values"},
      {"alert_duration=8 sec..", "is not one of its values"},
  };
  for (const Case& c : cases) {
    Shell shell;
    const std::string before = shell.files.files["medialp.c"];
    Outcome r = shell({"set", "medialp.c", "melody=default", c.change});
    EXPECT_EQ(r.status, 2) << c.change;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.change << ": " << r.err;
    EXPECT_EQ(shell.files.files["medialp.c"], before) << c.change;
    EXPECT_EQ(shell.files.writes, 0);
  }
}

TEST(SetSubcommand, TakesLabelsAsShownOrSteppedTrimmedInAnyCase) {
  struct Case {
    std::string change, name, shown;
  } cases[] = {
      {"baud_rate=512 ", "baud_rate", "512"},
      {"BAUD_RATE=2400", "baud_rate", "2400"},
      {"alert_duration=8 SEC ", "alert_duration", "8 SEC"},
      {"alert_duration=8 sec.", "alert_duration", "8 SEC"},
      {"reminder_timeout=30 MIN.", "reminder_timeout", "30 min."},
      {"reminder_timeout=30 min.  ", "reminder_timeout", "30 min."},
      {"country=english (uk)", "country", "ENGLISH  (UK)"},
      {"country=RUSSIAN       ", "country", "RUSSIAN"},
      {"numeric_char_set=0-9,'nl'u'sp'-][", "numeric_char_set", "0-9,'NL'U'SP'-]["},
      {"lcd_contrast=5", "lcd_contrast", "05"},
      {"lcd_contrast=07 ", "lcd_contrast", "07"},
      {"ant_range_time=12 min.", "ant_range_time", "12 MIN."},
      {"repeat_time=3", "repeat_time", "3 MIN."},
      {"fd3_length=300", "fd3_length", "300"},
      {"fdc_state=off", "fdc_state", "OFF"},
      {"capcode4_tone_b=numeric", "capcode4_tone_b", "NUMERIC"},
      {"capcode1=0000008", "capcode1", "8"},
      {"capcode6=2097151", "capcode6", "2097151"},
      {"fdb_title=NEWS", "fdb_title", "NEWS"},
      {"hello_message=", "hello_message", ""},
      {"hello_message=~DEL\x7f ok", "hello_message", "~DEL\\x7F ok"},
      // Every printed form: without the trailing dot, the number of a label
      // that starts with one.
      {"lcd_hold_time=10", "lcd_hold_time", "10 SEC."},
      {"lcd_hold_time=30 sec", "lcd_hold_time", "30 SEC."},
      {"alert_duration=8", "alert_duration", "8 SEC"},
      {"alert_duration=16 SEC.", "alert_duration", "16 SEC"},
      {"reminder_timeout=30", "reminder_timeout", "30 min."},
      {"reminder_timeout=30 MIN", "reminder_timeout", "30 min."},
      {"ant_range_time=12 min", "ant_range_time", "12 MIN."},
      {"repeat_time=2 min", "repeat_time", "2 MIN."},
      {"baud_rate=0512", "baud_rate", "512"},
      // Show's escapes read back, and characters counted, not bytes.
      {"fd1_title=a\\\\b\\x00\\xfe", "fd1_title", "a\\\\b\\x00\\xFE"},
  };
  for (const Case& c : cases) {
    Shell shell;
    Outcome r = shell({"set", "medialp.c", c.change});
    ASSERT_EQ(r.status, 0) << c.change << ": " << r.err;
    EXPECT_EQ(shell.Show("medialp.c").at(c.name), c.shown) << c.change;
  }
}

// Whatever bytes a text holds, what show prints (and --json carries) set
// takes back to the same bytes; only an erased place (0xFF) reads as the
// blank the page shows.
TEST(SetSubcommand, TextsRoundTripThroughShowAndSetForEveryByte) {
  for (int first = 0; first < 256; first += 8) {
    Shell shell;
    Image image = DefaultImage();
    for (int k = 0; k < 8; ++k) image.data[size_t(layout::hello_byte(k))] = int16_t(first + k == 0xFF ? 0x20 : first + k);
    image.data[size_t(layout::hello_byte(8))] = '\\';
    image.data[size_t(layout::hello_byte(9))] = 'x';
    RefreshChecksums(image);
    shell.files.files["a.bin"] = Dump(image);
    shell.files.files["b.bin"] = Dump(DefaultImage());
    const std::string shown = shell.Show("a.bin").at("hello_message");
    Outcome json = shell({"show", "--json", "a.bin"});
    EXPECT_EQ(Json::parse(json.out).at("hello_message"), shown) << json.out;
    ASSERT_EQ(shell({"set", "b.bin", "hello_message=" + shown}).status, 0) << shown;
    Outcome diff = shell({"diff", "a.bin", "b.bin"});
    EXPECT_EQ(diff.status, kExitOk) << shown << "\n" << diff.out;
  }
}

// Only the named settings' bits change; byte 61 and the checksums follow.
TEST(SetSubcommand, ChangesOnlyWhatItNamesAndWritesFreshChecksums) {
  Shell shell;
  Image loaded;
  ASSERT_TRUE(ParseImageAnyLength(shell.files.files["medialp.c"], loaded).ok());
  loaded.data[4] = int16_t(loaded.data[4] & ~0x03);  // bits the decode pass would fix; set must not
  RefreshChecksums(loaded);
  shell.files.files["medialp.c"] = FormatImage(loaded, HexCase::kUpper);
  Outcome r = shell({"set", "medialp.c", "fd1_state=off", "fd2_length=100", "capcode1=1000", "melody=default"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "capcode1: 1234567 -> 1000\nfd1_state: ON -> OFF\nfd2_length: 500 -> 100\n"
            "melody: USER DEFINE -> DEFAULT\n");
  Image written;
  ASSERT_TRUE(ParseImageAnyLength(shell.files.files["medialp.c"], written).ok());
  for (int i = 0; i < Image::kSize; ++i) {
    const int changed[] = {4, 16, 18, 19, 55, 61, 248, 14, 30, 46, 62, 78};
    if (std::find(std::begin(changed), std::end(changed), i) == std::end(changed)) {
      EXPECT_EQ(written.data[i], loaded.data[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(written.data[4], loaded.data[4] & ~0x10);
  EXPECT_EQ(written.data[248], loaded.data[248] & ~0x01);
  EXPECT_EQ(written.data[55] & 0xF0, 0x10);
  // Eleven enabled folders: ten of 5 and one of 1.
  EXPECT_EQ(written.data[61], 51);
  for (int rec = 0; rec < 5; ++rec) EXPECT_TRUE(RecordChecksumMatches(written, rec)) << rec;
}

TEST(SetSubcommand, ADumpStaysADumpAndA93C66KeepsItsSecondHalf) {
  Shell shell;
  Image pager = DefaultImage();
  pager.data[5] = 1;  // UK: titles in pager form
  RefreshChecksums(pager);
  std::string dump = Dump(pager, 512);
  for (int i = 256; i < 512; ++i) dump[i] = char(i * 7);
  shell.files.files["p.bin"] = dump;
  Outcome r = shell({"set", "p.bin", "fd1_title=#1", "capcode5=99999"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& out = shell.files.files["p.bin"];
  ASSERT_EQ(out.size(), 512u);
  EXPECT_EQ(out.substr(256), dump.substr(256));
  ImageSource source;
  std::string why;
  ASSERT_TRUE(ParseImageSource("p.bin", out, source, &why)) << why;
  EXPECT_EQ(source.form, FileForm::kDump);
  // The pound sign goes back in the pager's code, the pair exchanged.
  EXPECT_EQ(source.image.data[layout::title_byte(1, 0)], 0xA0);
  EXPECT_EQ(source.image.data[layout::title_byte(1, 1)], '1');
  EXPECT_EQ(source.image.data[layout::title_byte(1, 2)], ' ');
  EXPECT_EQ(AddressInput1(source.image.data[24], source.image.data[26], source.image.data[27]), 99999u);
  for (int rec = 0; rec < 5; ++rec) EXPECT_TRUE(RecordChecksumMatches(source.image, rec)) << rec;

  // A new country re-encodes the titles of a pager-form file: GERMAN has no
  // code of its own for the sign, so it goes back as the screen character.
  ASSERT_EQ(shell({"set", "p.bin", "country=german"}).status, 0);
  ASSERT_TRUE(ParseImageSource("p.bin", shell.files.files["p.bin"], source, &why)) << why;
  EXPECT_EQ(source.image.data[layout::title_byte(1, 0)], 0x23);
  EXPECT_EQ(shell.Show("p.bin").at("fd1_title"), "#1");

  // A text file keeps its form too: the word file stays words.
  shell.files.files["eedata1.c"] = FormatWords(pager);
  ASSERT_EQ(shell({"set", "eedata1.c", "game=disable"}).status, 0);
  ASSERT_TRUE(ParseImageSource("eedata1.c", shell.files.files["eedata1.c"], source, &why)) << why;
  EXPECT_EQ(source.form, FileForm::kWords);
  EXPECT_EQ(source.image.data[22] & 0x80, 0);
}

TEST(SetSubcommand, AFileThatCannotBeReadOrWrittenIsStatusThree) {
  Shell shell;
  shell.files.files["neither.txt"] = "not an image";
  EXPECT_EQ(shell({"set", "neither.txt", "game=enable"}).status, kExitCouldNot);
  EXPECT_EQ(shell.files.files["neither.txt"], "not an image");
  shell.files.unwritable["medialp.c"] = "Read-only file system";
  const std::string before = shell.files.files["medialp.c"];
  Outcome r = shell({"set", "medialp.c", "game=disable"});
  EXPECT_EQ(r.status, kExitCouldNot);
  EXPECT_NE(r.err.find("medialp.c: cannot write (Read-only file system) - not changed"), std::string::npos)
      << r.err;
  EXPECT_EQ(shell.files.files["medialp.c"], before);
}

}  // namespace
}  // namespace t726
