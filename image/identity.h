// The pager's identity: the settings the table marks as the pager's own
// (serial number, receive frequency and its limits, R and N counts, PLL
// type, sub-IF and password). They belong to one pager, not to an image: a
// wrong frequency or synthesiser count leaves the pager deaf.
#pragma once

#include <string>

#include "image/image.h"

namespace t726 {

// Every identity bit is set, as on a chip never programmed.
bool IdentityErased(const Image& image);
// The two images hold the same identity, bit for bit.
bool SameIdentity(const Image& a, const Image& b);
// Copies the identity bits of `from` into `into`; nothing else changes.
void TakeIdentity(const Image& from, Image& into);
// The eight serial digits as show prints them.
std::string SerialNumber(const Image& image);

}  // namespace t726
