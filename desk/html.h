// Pages built so that no text from the register or the request can become
// markup: markup enters only as string literals of the program's source
// (checked while compiling), everything else through the escaping of its
// context, at the last moment. One place per context: HTML text, an
// attribute's value, a URL's path segment or query value, a CSV field, a
// metric's label (JSON is the JSON library's).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace t726 {

// A piece of markup written in the source. The constructor runs while
// compiling, so only a literal (or another constant) can make one.
class Markup {
 public:
  consteval Markup(const char* text) : text_(text) {}  // NOLINT: literals read as markup
  std::string_view view() const { return text_; }

 private:
  const char* text_;
};

// `text` for HTML text and quoted attribute values: & < > " ' as entities,
// control characters and bytes that are not UTF-8 as U+FFFD.
std::string EscapeHtml(std::string_view text);
// `text` percent-encoded for one path segment or one query value: only
// letters, digits and - . _ ~ stay as they are.
std::string EscapeUrlComponent(std::string_view text);
// One CSV field: quoted when it holds a comma, quote or line break; a field
// a spreadsheet would read as a formula (= + - @ and tab or CR first) gets
// a leading apostrophe.
std::string EscapeCsv(std::string_view text);
// A label value of the metrics' text format: backslash, double quote and
// line feed escaped; bytes that are not UTF-8 as U+FFFD.
std::string EscapeMetricLabel(std::string_view text);

// A link target inside the desk: a path made of literal parts and escaped
// segments, then escaped query values.
class Url {
 public:
  explicit Url(Markup path) : text_(path.view()) {}
  // One path segment, escaped ("/pager/" + serial).
  Url& segment(std::string_view value);
  Url& literal(Markup part);
  Url& query(Markup name, std::string_view value);
  // A path given at run time, each of its segments escaped.
  Url& path(std::string_view path);
  // A query value whose name, too, comes at run time.
  Url& param(std::string_view name, std::string_view value);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool has_query_ = false;
};

class Html {
 public:
  Html& operator<<(Markup markup) {
    out_ += markup.view();
    return *this;
  }
  Html& operator<<(const Html& other) {
    out_ += other.out_;
    return *this;
  }
  // Text between tags.
  Html& text(std::string_view text) {
    out_ += EscapeHtml(text);
    return *this;
  }
  Html& number(long long n) {
    out_ += std::to_string(n);
    return *this;
  }
  // ` name="value"`, the value escaped.
  Html& attr(Markup name, std::string_view value);
  Html& href(const Url& url) { return attr("href", url.text()); }
  // <a href="url">text</a>
  Html& link(const Url& url, std::string_view text);
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace t726
