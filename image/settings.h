// The settings table's values as the editor and the shell use them:
// stepping and drawing a selection, storing it and reading it back, and
// every setting's value as text by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/fields.h"
#include "image/image.h"
#include "image/layout.h"
#include "image/settings_table.h"

namespace t726 {

// --- selections -----------------------------------------------------------
int16_t StepValue(const Setting& sel, int16_t value);
// Every value the space bar offers for a selection, smallest first.
std::vector<int16_t> SelectionValues(const Setting& sel);
// The number a numbered label (draw_labels.format set) shows for `value`.
int LabelNumber(const Labels& labels, int16_t value);
// The value a drawing shows for a variable the decode pass can leave off
// its cycle (anticon 32, OutOfRange 0, repeattime 0, country 7).
int16_t NormalizeForDrawing(const Setting& sel, int16_t value);
std::string LabelText(const Labels& labels, int16_t value);
void StoreSelection(const Setting& sel, int16_t value, Image& image);
// The variable as the decode pass derives it from the image.
int16_t ReadSelection(const Setting& sel, const Image& image);

// The decode pass's field step: every variable of the table from the image.
void ReadFields(const Image& image, Fields& fields);

// --- values by name -------------------------------------------------------
// A setting's value as show prints it, from an image in screen form: labels
// and text with trailing blanks trimmed, capcodes and counts in decimal,
// digits as digits (a nibble above 9 as its hex digit).
std::string SettingText(const Setting& s, const Image& image);
// Every value set accepts for `s`, for messages and the help text.
std::string ValidValues(const Setting& s);
// Checks `value` by the editor's rules and stores it into an image in screen
// form. False with *error naming the valid values or range.
bool StoreSettingText(const Setting& s, std::string_view value, Image& image, std::string* error);
// The pager's identity in one line: serial number, receive frequency with
// its limits, password on or off.
std::string IdentityLine(const Image& image);

}  // namespace t726
