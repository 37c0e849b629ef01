// A pager's label drawn on paper, as PDF (to print) or PNG (to look at or
// send to a label printer's own tool): a 62 mm wide label as long as its
// lines need (at least 29 mm), or an A4 sheet with the label to cut out,
// the pager's details and every setting of its last image.
#pragma once

#include <string>

#include "label/label_sheet.h"

namespace t726 {

enum class LabelPaper { k62mm, kA4 };
enum class LabelFormat { kPdf, kPng };

// "62mm" or "a4" (any case); false for anything else.
bool ParseLabelPaper(const std::string& text, LabelPaper& out);
const char* LabelPaperName(LabelPaper paper);
// PNG for a name ending in .png (any case), PDF for any other.
LabelFormat LabelFormatOfName(const std::string& file);

// PNGs are drawn at the label printers' resolution.
inline constexpr double kLabelPngDpi = 300;

// The file's bytes; false with *error when cairo could not draw it.
bool RenderLabel(const LabelSheet& sheet, LabelPaper paper, LabelFormat format, std::string& bytes,
                 std::string* error);

// Gives back what drawing keeps for the rest of the program (cairo's and
// fontconfig's font caches), so a leak checker sees nothing at its end. For
// a program's last moments only: never while another thread may draw.
void ReleaseLabelFonts();

}  // namespace t726
