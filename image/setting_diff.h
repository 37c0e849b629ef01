// Every setting of an image by name, and what differs between two images
// setting by setting: what show, diff and a pager's history print, and what
// the desk's pages and API show.
#pragma once

#include <string>
#include <vector>

#include "image/image.h"
#include "image/settings_table.h"

namespace t726 {

// Every setting of an image in screen form, in the table's order: name and
// the value as show prints it.
struct SettingLine {
  std::string name, value;
  const Setting* setting;  // the row the line is of: show --json types the value by it
};
std::vector<SettingLine> SettingLines(const Image& screen_view);

// "name: old -> new" for every setting that reads differently in the raw
// images `a` and `b`, then "byte N: AA -> BB" for each of the first
// `compared` bytes whose differing bits no such setting accounts for.
std::string FormatDiff(const Image& a, const Image& b, int compared = Image::kSize);
// The settings lines alone: what a change did.
std::string DiffSettings(const Image& before, const Image& after);

}  // namespace t726
