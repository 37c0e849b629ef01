#include "label/label_render.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "platform/local_time.h"
#include "label/qr_code.h"
#include "platform/quoted_input.h"

namespace t726 {
namespace {

constexpr double kPtPerMm = 72.0 / 25.4;
constexpr double kLabelWidth = 62, kLabelMinHeight = 29, kPad = 3;
constexpr double kQrSide = 22;      // with its quiet zone
constexpr int kQrQuietModules = 4;  // the white border a reader needs
constexpr double kA4Width = 210, kA4Height = 297, kA4Margin = 15;
constexpr double kLineSpacing = 1.25;  // a line's height over its font size
constexpr char kSans[] = "DejaVu Sans", kMono[] = "DejaVu Sans Mono";

// Bytes that are not UTF-8 as U+FFFD: cairo draws nothing of a string that
// is not UTF-8, and a station named in another encoding must not blank a
// label.
std::string ValidUtf8(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool good = n > 0 && i + n <= s.size();
    uint32_t cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; good && k < n; ++k) {
      const auto f = static_cast<unsigned char>(s[i + k]);
      good = (f & 0xC0) == 0x80;
      cp = (cp << 6) | (f & 0x3F);
    }
    // No overlong forms, surrogates or code points past U+10FFFF.
    if (good) good = !(n == 2 && cp < 0x80) && !(n == 3 && cp < 0x800) && !(n == 4 && cp < 0x10000) &&
                     !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
    if (good) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// Text from the register as it is drawn: control characters escaped as
// the shell shows them.
std::string Printable(const std::string& text) { return ValidUtf8(ShownName(text)); }

std::string DateText(std::time_t when) { return LocalTime(when, "%Y-%m-%d"); }

struct Pen {
  cairo_t* cr;
  double px_per_mm;  // PNG: pixels per millimetre; PDF: 0

  void font(double size, bool bold, bool mono) {
    cairo_select_font_face(cr, mono ? kMono : kSans, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
  }
  double width(const std::string& text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    return e.x_advance;
  }
  // `text` with its top at y, no wider than `room`: smaller down to three
  // quarters of `size`, then cut short with an ellipsis. The width drawn.
  double text(double x, double y, std::string text, double size, bool bold, bool mono, double room) {
    double s = size;
    font(s, bold, mono);
    while (width(text) > room && s > size * 0.75) font(s -= size * 0.05, bold, mono);
    if (width(text) > room) {
      while (!text.empty() && width(text + "\xE2\x80\xA6") > room) {
        text.pop_back();
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
      }
      text += "\xE2\x80\xA6";
    }
    cairo_move_to(cr, x, y + size * 0.8);
    cairo_show_text(cr, text.c_str());
    return width(text);
  }
  double snap(double mm) const { return px_per_mm > 0 ? std::round(mm * px_per_mm) / px_per_mm : mm; }
};

// One line of the label: a figure in the fixed font (serial, capcode), then
// words after it.
struct Line {
  std::string figure, words;
  double size;
  bool bold;
  double gap;  // space above it
};

std::vector<Line> LabelLines(const LabelSheet& sheet) {
  std::vector<Line> lines;
  lines.push_back({Printable(sheet.serial), "", 5.2, true, 0});
  if (!sheet.holder.empty()) lines.push_back({"", Printable(sheet.holder), 3.3, true, 0.4});
  if (!sheet.unit.empty()) lines.push_back({"", Printable(sheet.unit), 3.0, false, 0});
  for (size_t i = 0; i < sheet.capcodes.size(); ++i) {
    const LabelCapcode& c = sheet.capcodes[i];
    std::string words = Printable(c.group);
    if (words.empty() && c.individual) words = "individual";
    char figure[16];
    std::snprintf(figure, sizeof figure, "%07u", unsigned(c.capcode));
    lines.push_back({figure, words, 2.9, false, i == 0 ? 1.0 : 0});
  }
  lines.push_back({"", (sheet.frequency_mhz.empty() ? std::string("?") : Printable(sheet.frequency_mhz)) + " MHz",
                   2.6, false, 0.8});
  lines.push_back({"", sheet.verified_at ? "verified " + DateText(sheet.verified_at) : "no verified write", 2.6,
                   false, 0});
  return lines;
}

double LabelHeight(const std::vector<Line>& lines) {
  double h = 2 * kPad;
  for (const Line& l : lines) h += l.gap + l.size * kLineSpacing;
  return std::max(kLabelMinHeight, std::ceil(h));
}

void DrawQr(Pen& pen, const QrCode& qr, double x, double y, double side) {
  const int modules = qr.width + 2 * kQrQuietModules;
  double module = side / modules;
  // A PNG's modules are whole pixels, or a reader sees blurred edges.
  if (pen.px_per_mm > 0) module = std::max(1.0, std::floor(module * pen.px_per_mm)) / pen.px_per_mm;
  x = pen.snap(x + (side - module * modules) / 2) + kQrQuietModules * module;
  y = pen.snap(y) + kQrQuietModules * module;
  for (int row = 0; row < qr.width; ++row)
    for (int col = 0; col < qr.width;) {
      if (!qr.at(col, row)) {
        ++col;
        continue;
      }
      int end = col;
      while (end < qr.width && qr.at(end, row)) ++end;
      cairo_rectangle(pen.cr, x + col * module, y + row * module, (end - col) * module, module);
      col = end;
    }
  cairo_fill(pen.cr);
}

// The label with its top left corner at the pen's origin.
void DrawLabel(Pen& pen, const LabelSheet& sheet, const QrCode& qr) {
  const std::vector<Line> lines = LabelLines(sheet);
  cairo_set_source_rgb(pen.cr, 0, 0, 0);
  DrawQr(pen, qr, kLabelWidth - kPad - kQrSide, kPad - 1, kQrSide);
  double y = kPad;
  for (const Line& l : lines) {
    y += l.gap;
    // Beside the QR code the lines are narrower; below it they take the width.
    const double right = y < kPad + kQrSide - 1 ? kLabelWidth - kPad - kQrSide - 1 : kLabelWidth - kPad;
    double x = kPad;
    if (!l.figure.empty()) x += pen.text(x, y, l.figure, l.size, true, true, right - x) + l.size * 0.5;
    if (!l.words.empty() && x < right) pen.text(x, y, l.words, l.size, l.bold, false, right - x);
    y += l.size * kLineSpacing;
  }
}

// The A4 sheet: the label to cut out, the pager's details beside it, every
// setting of the last image below.
void DrawSheet(Pen& pen, const LabelSheet& sheet, const QrCode& qr) {
  cairo_t* cr = pen.cr;
  cairo_set_source_rgb(cr, 0, 0, 0);
  const double full = kA4Width - 2 * kA4Margin;
  double y = kA4Margin;
  pen.text(kA4Margin, y, "Pager " + Printable(sheet.serial), 8, true, false, full);
  y += 8 * kLineSpacing + 4;

  const double label_top = y;
  const double label_height = LabelHeight(LabelLines(sheet));
  cairo_save(cr);
  cairo_translate(cr, kA4Margin, label_top);
  DrawLabel(pen, sheet, qr);
  cairo_restore(cr);
  const double dash[] = {1.5, 1.0};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_line_width(cr, 0.2);
  cairo_rectangle(cr, kA4Margin, label_top, kLabelWidth, label_height);
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  pen.text(kA4Margin, label_top + label_height + 1, "cut along the dashes", 2.4, false, false, kLabelWidth);

  // The details, beside the label.
  const double dx = kA4Margin + kLabelWidth + 10, room = kA4Width - kA4Margin - dx, key = 38;
  double dy = label_top;
  auto detail = [&](const std::string& name, const std::string& value) {
    pen.text(dx, dy, name, 3.4, false, false, key - 2);
    pen.text(dx + key, dy, value, 3.4, true, false, room - key);
    dy += 3.4 * kLineSpacing + 0.6;
  };
  detail("Holder", sheet.holder.empty() ? "-" : Printable(sheet.holder));
  detail("Unit", sheet.unit.empty() ? "-" : Printable(sheet.unit));
  detail("State", sheet.service.empty() ? "-" : Printable(sheet.service));
  detail("Frequency", (sheet.frequency_mhz.empty() ? std::string("?") : Printable(sheet.frequency_mhz)) + " MHz");
  detail("Last verified write",
         sheet.verified_at ? LocalTime(sheet.verified_at) : std::string("none"));
  if (sheet.verified_at) detail("at station", Printable(sheet.verified_station));
  dy += 2;
  for (const LabelCapcode& c : sheet.capcodes) {
    std::string what = Printable(c.group);
    if (c.individual) what = what.empty() ? "individual" : what + " (individual)";
    char figure[16];
    std::snprintf(figure, sizeof figure, "%07u", unsigned(c.capcode));
    pen.text(dx, dy, "capcode" + std::to_string(c.slot), 3.4, false, false, key - 2);
    const double w = pen.text(dx + key, dy, figure, 3.4, true, true, room - key);
    if (!what.empty()) pen.text(dx + key + w + 2.5, dy, what, 3.4, false, false, room - key - w - 2.5);
    dy += 3.4 * kLineSpacing + 0.6;
  }

  y = std::max(label_top + label_height + 6, dy) + 8;
  pen.text(kA4Margin, y, "Settings of its last image", 4.2, true, false, full);
  y += 4.2 * kLineSpacing + 2;
  if (sheet.settings.empty()) {
    pen.text(kA4Margin, y, "The register holds no image of this pager.", 3.2, false, false, full);
    return;
  }
  // Three columns, as many rows as they need, smaller when they would run
  // off the page.
  const int columns = 3;
  const size_t rows = (sheet.settings.size() + columns - 1) / columns;
  const double width = full / columns;
  const double pitch = std::min(3.3, (kA4Height - kA4Margin - y) / double(rows));
  const double size = pitch * 0.72;
  for (size_t i = 0; i < sheet.settings.size(); ++i) {
    const double x = kA4Margin + width * double(i / rows);
    const double top = y + pitch * double(i % rows);
    const auto& [name, value] = sheet.settings[i];
    const double w = pen.text(x, top, name, size, false, false, width * 0.55);
    pen.text(x + std::max(w + 1.5, width * 0.5), top, value.empty() ? "-" : Printable(value), size, true, false,
             width - std::max(w + 1.5, width * 0.5) - 2);
  }
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void ReleaseLabelFonts() {
  cairo_debug_reset_static_data();
  FcFini();
}

bool ParseLabelPaper(const std::string& text, LabelPaper& out) {
  std::string t = text;
  for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (t == "62mm") out = LabelPaper::k62mm;
  else if (t == "a4") out = LabelPaper::kA4;
  else return false;
  return true;
}

const char* LabelPaperName(LabelPaper paper) { return paper == LabelPaper::kA4 ? "a4" : "62mm"; }

LabelFormat LabelFormatOfName(const std::string& file) {
  std::string end = file.size() >= 4 ? file.substr(file.size() - 4) : file;
  for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png" ? LabelFormat::kPng : LabelFormat::kPdf;
}

bool RenderLabel(const LabelSheet& sheet, LabelPaper paper, LabelFormat format, std::string& bytes,
                 std::string* error) {
  bytes.clear();
  QrCode qr;
  if (!MakeQrCode(LabelQrText(sheet), qr, error)) return false;
  const double width = paper == LabelPaper::kA4 ? kA4Width : kLabelWidth;
  const double height = paper == LabelPaper::kA4 ? kA4Height : LabelHeight(LabelLines(sheet));
  const double px_per_mm = format == LabelFormat::kPng ? kLabelPngDpi / 25.4 : 0;

  using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
  Surface surface(format == LabelFormat::kPdf
                      ? cairo_pdf_surface_create_for_stream(Append, &bytes, width * kPtPerMm, height * kPtPerMm)
                      : cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(std::ceil(width * px_per_mm)),
                                                   int(std::ceil(height * px_per_mm))),
                  &cairo_surface_destroy);
  if (format == LabelFormat::kPdf) {
    const std::string title = "Pager " + Printable(sheet.serial);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "t726prog");
  }
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), &cairo_destroy);
  const double scale = format == LabelFormat::kPdf ? kPtPerMm : px_per_mm;
  cairo_scale(cr.get(), scale, scale);
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  Pen pen{cr.get(), px_per_mm};
  if (paper == LabelPaper::kA4) DrawSheet(pen, sheet, qr);
  else DrawLabel(pen, sheet, qr);
  cairo_show_page(cr.get());
  cairo_status_t status = cairo_status(cr.get());
  cr.reset();
  if (status == CAIRO_STATUS_SUCCESS && format == LabelFormat::kPng)
    status = cairo_surface_write_to_png_stream(surface.get(), Append, &bytes);
  cairo_surface_finish(surface.get());
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = std::string("cannot draw the label: ") + cairo_status_to_string(status);
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace t726
