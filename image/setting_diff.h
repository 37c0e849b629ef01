// What changed between two images, setting by setting, as diff and history
// print it.
#pragma once

#include <string>

#include "image/image.h"

namespace t726 {

// "name: old -> new" for every setting that reads differently in the raw
// images `a` and `b`, then "byte N: AA -> BB" for each of the first
// `compared` bytes whose differing bits no such setting accounts for.
std::string FormatDiff(const Image& a, const Image& b, int compared = Image::kSize);
// The settings lines alone: what a change did.
std::string DiffSettings(const Image& before, const Image& after);

}  // namespace t726
