// The desk's escaping, one table per context: what the register or a
// request holds can only come out as text.
#include <gtest/gtest.h>

#include "desk/html.h"

namespace t726 {
namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(DeskEscaping, HtmlTextAndAttributesHoldNoMarkup) {
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"Ward 7'); DROP TABLE pagers;--", "Ward 7&#39;); DROP TABLE pagers;--"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},      // UTF-8 stays
      {"bad \xFF\xC3", "bad \xEF\xBF\xBD\xEF\xBF\xBD"},                // not UTF-8: U+FFFD
      {"over\xC0\xBClong", "over\xEF\xBF\xBD\xEF\xBF\xBDlong"},       // an overlong '<'
      {"nul\x01" "bell\x7F", "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeHtml(c.in), c.out) << c.in;
    Html h;
    h << "<p";
    h.attr("title", c.in) << ">";
    h.text(c.in) << "</p>";
    EXPECT_EQ(h.str(), std::string("<p title=\"") + c.out + "\">" + c.out + "</p>");
  }
}

TEST(DeskEscaping, UrlPartsAreEncodedWhateverTheyHold) {
  const Case cases[] = {
      {"12345678", "12345678"},
      {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
      {"a b&c=d?e#f", "a%20b%26c%3Dd%3Fe%23f"},
      {"\"><img src=x>", "%22%3E%3Cimg%20src%3Dx%3E"},
      {"javascript:alert(1)", "javascript%3Aalert%281%29"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeUrlComponent(c.in), c.out) << c.in;
    EXPECT_EQ(Url("/station/").segment(c.in).query("q", c.in).text(),
              std::string("/station/") + c.out + "?q=" + c.out);
  }
  // A link's target is an attribute too.
  Html h;
  h.link(Url("/pager/").segment("\"><b>"), "<b>");
  EXPECT_EQ(h.str(), "<a href=\"/pager/%22%3E%3Cb%3E\">&lt;b&gt;</a>");
}

TEST(DeskEscaping, CsvFieldsAreQuotedAndFormulasDisarmed) {
  const Case cases[] = {
      {"bench1", "bench1"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeCsv(c.in), c.out) << c.in;
}

TEST(DeskEscaping, MetricLabelsKeepToOneLine) {
  const Case cases[] = {
      {"bench1", "bench1"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines", "two\\nlines"},
      {"\xFF", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeMetricLabel(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace t726
