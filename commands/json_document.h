// A JSON document as the program prints it for machines: built as a value
// of the JSON library, then laid out the one way every face uses (the
// shell's --json and the desk's API give the same bytes). Objects and lists
// are written on one line, `"key": value, ...`, except the document's one
// long list (the document itself, or one member of it), whose items go one
// to a line, so a listing can be read and diffed line by line.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace t726 {

// Members keep the order they were added in: the keys' order is part of
// the stable output.
using Json = nlohmann::ordered_json;

struct JsonDocument {
  Json value;
  enum class Rows {
    kNone,    // all on one line
    kTop,     // the items of the document (a list or an object) a line each
    kMember,  // the items of member `rows_member` of the document a line each
  } rows = Rows::kNone;
  std::string rows_member;

  // The document with its final newline.
  std::string text() const;
};

// A list document written as its items come, for a listing too long to
// hold at once: the same bytes as a JsonDocument of the list with kTop rows.
class JsonListWriter {
 public:
  std::string item(const Json& value);  // the item on its own line
  std::string end() const;              // the close, "[]\n" for none
  size_t items() const { return items_; }

 private:
  size_t items_ = 0;
};

// A decimal number as written ("05" -> 5, "152.8400"), or the text itself
// as a string when it is not one (an erased frequency reads "FFF.FFFF").
Json JsonNumberOrString(const std::string& text);
// The same, but null when the text is not a number: for a field that is a
// number wherever it is known.
Json JsonNumberOrNull(const std::string& text);

}  // namespace t726
