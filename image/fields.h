// The editor's field variables, derived from the image by each decode pass.
// Each holds its field's bits in place, not shifted down (tonea is 0x00,
// 0x10, 0x20 or 0x30; a flag is 0 or its bit's value).
#pragma once

#include <cstdint>

namespace t726 {

struct Fields {
  // byte 0
  int16_t BaudRate = 0, lcdholdtime = 0, tonea = 0, toneb = 0;
  // byte 1
  int16_t tonec = 0, toned = 0;
  // byte 2
  int16_t anticon = 0, OutOfRange = 0, motorstate = 0, numericset = 0;
  // byte 3
  int16_t Pocsag = 0, repeatmessage = 0, repeattime = 0;
  // byte 4
  int16_t unreadreminder = 0, remindertimeout = 0, melody = 0, lowbatalert = 0, alerttime = 0,
          dateformat = 0;
  // byte 5
  int16_t country = 0;
  // message types of functions A-D: bytes 20, 68, 28, 44
  int16_t addr1abit = 0, addr1bbit = 0, addr1cbit = 0, addr1dbit = 0;
  int16_t addr4abit = 0, addr4bbit = 0, addr4cbit = 0, addr4dbit = 0;
  int16_t addr5abit = 0, addr5bbit = 0, addr5cbit = 0, addr5dbit = 0;
  int16_t addr6abit = 0, addr6bbit = 0, addr6cbit = 0, addr6dbit = 0;
  // folder beeps: bytes 68, 28, 44
  int16_t fd1beep = 0, fd2beep = 0, fd3beep = 0, fd4beep = 0, fd5beep = 0, fd6beep = 0,
          fd7beep = 0, fd8beep = 0, fd9beep = 0, fdabeep = 0, fdbbeep = 0, fdcbeep = 0;
  // bytes 22, 23
  int16_t gamebit = 0, contrast = 0;
  // folder length codes: bytes 55-60
  int16_t fld1length = 0, fld2length = 0, fld3length = 0, fld4length = 0, fld5length = 0,
          fld6length = 0, fld7length = 0, fld8length = 0, fld9length = 0, fldalength = 0,
          fldblength = 0, fldclength = 0;
  // folder enable bits: bytes 248-249
  int16_t fd1state = 0, fd2state = 0, fd3state = 0, fd4state = 0, fd5state = 0, fd6state = 0,
          fd7state = 0, fd8state = 0, fd9state = 0, fdastate = 0, fdbstate = 0, fdcstate = 0;
  // hello message and folder titles, one character per entry, in reading order
  int16_t po[14] = {};
  int16_t fd1[10] = {}, fd2[10] = {}, fd3[10] = {}, fd4[10] = {}, fd5[10] = {}, fd6[10] = {},
          fd7[10] = {}, fd8[10] = {}, fd9[10] = {}, fda[10] = {}, fdb[10] = {}, fdc[10] = {};
  // derived: sum of the length codes of the enabled folders (image byte 61)
  int16_t fldtotallength = 0;
};

}  // namespace t726
