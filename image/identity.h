// The pager's identity: the settings the table marks as the pager's own
// (serial number, receive frequency and its limits, R and N counts, PLL
// type, sub-IF and password). They belong to one pager, not to an image: a
// wrong frequency or synthesiser count leaves the pager deaf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace t726 {

// Every identity bit is set, as on a chip never programmed.
bool IdentityErased(const Image& image);

// The receive bands a pager of this kind is made for, in units of 100 Hz
// (the frequency's last digit): a frequency outside all of them is no
// pager's, and none is given to one.
struct ReceiveBand {
  uint32_t low, high;
};
inline constexpr ReceiveBand kReceiveBands[] = {
    {250000, 880000},    // VHF low, 25-88 MHz
    {1370000, 1750000},  // VHF high, 137-175 MHz
    {2750000, 3000000},  // 275-300 MHz
    {4000000, 5120000},  // UHF, 400-512 MHz
    {9290000, 9320000},  // 929-932 MHz
};
// "25-88, 137-175, 275-300, 400-512, 929-932 MHz"
std::string ReceiveBandsText();

// What is damaged in an identity as read from a chip, one part each
// ("serial number (bytes 104-107) reads C6507AC7, not eight decimal
// digits"); empty when it may be a pager's. An erased identity is no
// damage: it is a new chip's.
std::vector<std::string> IdentityDamage(const Image& image);

// "NNNNNNNN": eight decimal digits, a serial a pager can hold.
bool IsPagerSerial(const std::string& text);
// Why `text` cannot be the receive frequency (it must be "NNN.NNNN" in
// MHz, in a band), said after the frequency ("is not ..."); empty when it
// can.
std::string FrequencyProblem(const std::string& text);
// Stores a serial of eight digits, or a frequency FrequencyProblem takes,
// into the identity's bytes: the identity given by setting.
void StoreSerialNumber(const std::string& serial, Image& image);
void StoreFrequency(const std::string& frequency, Image& image);
// The two images hold the same identity, bit for bit.
bool SameIdentity(const Image& a, const Image& b);
// Copies the identity bits of `from` into `into`; nothing else changes.
void TakeIdentity(const Image& from, Image& into);
// The eight serial digits as show prints them.
std::string SerialNumber(const Image& image);

}  // namespace t726
