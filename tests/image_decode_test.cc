#include <gtest/gtest.h>

#include "image/decode.h"
#include "image/default_image.h"
#include "image/layout.h"

namespace t726 {
namespace {

TEST(ImageDecode, DefaultImageMeaning) {
  Image image = DefaultImage();
  Fields f;
  Decode(image, f);
  struct Case {
    const char* name;
    int16_t Fields::*field;
    int16_t want;
  };
  const Case cases[] = {
      {"BaudRate 1200", &Fields::BaudRate, 3},       {"hold 10 SEC.", &Fields::lcdholdtime, 0x04},
      {"tone A 1", &Fields::tonea, 0x00},            {"tone B 2", &Fields::toneb, 0x40},
      {"tone C 3", &Fields::tonec, 0x20},            {"tone D 4", &Fields::toned, 0xC0},
      {"OUT OF RANGE", &Fields::anticon, 0x10},      {"range 4 min", &Fields::OutOfRange, 4},
      {"motor active", &Fields::motorstate, 0x40},   {"0-9,ABCDE", &Fields::numericset, 0x80},
      {"NORMAL", &Fields::Pocsag, 1},                {"repeat 1 min", &Fields::repeattime, 0x10},
      {"ALWAYS REPEAT", &Fields::repeatmessage, 0},  {"unread active", &Fields::unreadreminder, 0x04},
      {"ALWAYS ON", &Fields::remindertimeout, 0x08}, {"USER DEFINE", &Fields::melody, 0x10},
      {"low bat active", &Fields::lowbatalert, 0x20}, {"16 SEC", &Fields::alerttime, 0x40},
      {"MM/DD/YY", &Fields::dateformat, 0},          {"ENGLISH (USA)", &Fields::country, 0},
      {"GAME enabled", &Fields::gamebit, 0x80},      {"contrast 20", &Fields::contrast, 20},
      {"total 60", &Fields::fldtotallength, 60},
  };
  for (const Case& c : cases) EXPECT_EQ(f.*c.field, c.want) << c.name;

  for (const CapcodeSlot& slot : kShownSlots)
    for (FieldPtr type : slot.type) EXPECT_EQ(f.*type, 0) << slot.label << " ALPHA";
  const char kTitleChars[] = "123456789ABC";
  for (int n = 0; n < 12; ++n) {
    const Folder& fd = kFolders[n];
    EXPECT_EQ(f.*fd.state, fd.state_bit) << fd.label;
    EXPECT_EQ(f.*fd.beep, fd.beep_bit) << fd.label;
    EXPECT_EQ(f.*fd.length, 5) << fd.label;
    for (int k = 0; k < 10; ++k) EXPECT_EQ((f.*fd.title)[k], kTitleChars[n]) << fd.label << k;
  }
  EXPECT_EQ(std::string(f.po, f.po + 14), "WELCOME TO KVO");
  EXPECT_EQ(image.data[3], 0x1F);
  EXPECT_EQ(image.data[7], 0x11);
  EXPECT_EQ(image.data[61], 60);
}

}  // namespace
}  // namespace t726
