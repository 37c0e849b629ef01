// The desk's pages in headless Chromium: what a person's browser shows of
// each (the DOM after loading), that no escaping case becomes an element,
// that the stylesheet the policy allows is loaded, and screenshots of the
// fleet and a pager page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "tests/desk_fleet.h"
#include "tests/desk_rig.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

struct DeskBrowserTest : ::testing::Test {
  TempDir dir;
  std::string reg, chromium;
  void SetUp() override {
    std::string why;
    chromium = FindChromium(&why);
    if (chromium.empty()) GTEST_SKIP() << why;
    reg = CopyOfDeskFleet(dir, &why);
    if (reg.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(DeskBrowserTest, EveryPageShowsItsContentAndNoEscapingCaseBecomesAnElement) {
  DeskRun desk({"--register", reg});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  struct Page {
    std::string path, heading, shows;
  } pages[] = {
      {"/", "The fleet", "Pagers 1-4 of 4"},
      {"/?q=1000000", "The fleet", "10000001"},
      {"/pager/10000001", "Pager 10000001", "fd1_title: 1111111111 -&gt; &lt;script&gt;"},
      {"/pager/10000003", "Pager 10000003", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"/pager/10000004", "Pager 10000004", "\"&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"/capcode/1000000", "Capcode 1000000", "<td>holds</td>"},
      {"/free?range=1000000-1000099", "Free capcodes", "of 100 capcodes of 1000000-1000099 are free"},
      {"/stations", "Stations", "bench1"},
      {"/station/%3Cscript%3Ealert%281%29%3C%2Fscript%3E", "Station &lt;script&gt;alert(1)&lt;/script&gt;",
       "10000003"},
      {"/station/%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E",
       "Station \"&gt;&lt;img src=x onerror=alert(1)&gt;", "10000004"},
      {"/duplicates", "Held twice", "No individual capcode"},
      {"/groups", "Groups", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"/pager/10000002", "Pager 10000002", "&lt;script&gt;alert(1)&lt;/script&gt;, \"&gt;&lt;img src=x"},
      {"/campaigns", "Campaigns", "<td class=\"num\">2</td><td class=\"num\">2</td>"},
      {"/campaign/%3Cscript%3Ealert%281%29%3C%2Fscript%3E", "Campaign &lt;script&gt;alert(1)&lt;/script&gt;",
       "<li>capcode4=1234580</li>"},
      {"/campaign/%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E",
       "Campaign \"&gt;&lt;img src=x onerror=alert(1)&gt;", "fd1_title = &lt;script&gt;"},
  };
  std::vector<std::string> doms(std::size(pages));
  // A few browsers at once: each is a process of its own.
  std::vector<std::thread> browsers;
  std::mutex next_lock;
  size_t next = 0;
  for (int b = 0; b < 4; ++b)
    browsers.emplace_back([&] {
      for (;;) {
        size_t i;
        {
          std::lock_guard<std::mutex> lock(next_lock);
          if (next >= std::size(pages)) return;
          i = next++;
        }
        doms[i] = LoadInBrowser(chromium, desk.base() + pages[i].path);
      }
    });
  for (std::thread& b : browsers) b.join();
  for (size_t i = 0; i < std::size(pages); ++i) {
    const Page& p = pages[i];
    const std::string& dom = doms[i];
    SCOPED_TRACE(p.path);
    ASSERT_NE(dom.find("</html>"), std::string::npos) << "the browser showed nothing: " << dom;
    EXPECT_NE(dom.find("<h1>" + p.heading + "</h1>"), std::string::npos) << dom;
    EXPECT_NE(dom.find(p.shows), std::string::npos) << dom;
    // The desk's pages hold neither: any would have come from the register.
    EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
  }
  // The browser loaded the stylesheet the policy allows, once per page.
  const std::string log = desk.ErrorOutput();
  size_t sheets = 0;
  for (size_t at = log.find("GET /desk.css 200"); at != std::string::npos; at = log.find("GET /desk.css 200", at + 1))
    ++sheets;
  EXPECT_GE(sheets, std::size(pages)) << log;
}

// A campaign's progress bar as it comes out of a printer: the page printed
// to PDF by the browser, then drawn as pixels, holds the bar's green.
TEST_F(DeskBrowserTest, ACampaignsProgressBarPrints) {
  const std::string pdftoppm = FindProgram("pdftoppm", ChildEnvironment());
  if (pdftoppm.empty()) GTEST_SKIP() << "no pdftoppm (poppler-utils; make test-deps installs it)";
  DeskRun desk({"--register", reg});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  const std::string pdf = dir / "campaigns.pdf";
  LoadInBrowser(chromium, desk.base() + "/campaigns", pdf);
  ASSERT_TRUE(std::filesystem::exists(pdf)) << "the browser printed nothing";
  Child draw({pdftoppm, "-r", "60", "-f", "1", "-l", "1", pdf, dir / "page"});
  ASSERT_TRUE(draw.Wait(std::chrono::seconds(30)));
  std::string ppm;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().extension() == ".ppm") {
      std::ifstream in(e.path(), std::ios::binary);
      ppm.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  // P6, width, height, 255, then three bytes a pixel.
  ASSERT_EQ(ppm.rfind("P6", 0), 0u) << "pdftoppm drew nothing";
  size_t at = 2;
  for (int field = 0; field < 3; ++field) {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    while (at < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[at]))) ++at;
  }
  ++at;
  size_t green = 0;
  for (; at + 2 < ppm.size(); at += 3) {
    const int r = static_cast<unsigned char>(ppm[at]), g = static_cast<unsigned char>(ppm[at + 1]),
              b = static_cast<unsigned char>(ppm[at + 2]);
    if (g > 100 && g - r > 60 && g - b > 40) ++green;
  }
  EXPECT_GT(green, 20u) << "no bar on the printed page";
}

// The fleet, a pager page and the campaigns as a person sees them, kept in
// the build directory (docs/ holds the copies the guide shows).
TEST_F(DeskBrowserTest, ScreenshotsOfTheFleetAPagerPageAndTheCampaigns) {
  DeskRun desk({"--register", reg});
  ASSERT_NE(desk.port(), 0) << desk.ErrorOutput();
  const std::string out = std::string(T726_BINARY).substr(0, std::string(T726_BINARY).rfind('/')) + "/desk-screenshots";
  std::filesystem::create_directories(out);
  const std::pair<std::string, std::string> shots[] = {
      {"/", "desk-fleet.png"}, {"/pager/10000001", "desk-pager.png"}, {"/campaigns", "desk-campaigns.png"}};
  for (const auto& [path, name] : shots) {
    const std::string file = out + "/" + name;
    std::filesystem::remove(file);
    LoadInBrowser(chromium, desk.base() + path, file, "1100,1000");
    std::ifstream png(file, std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic, 8), "\x89PNG\r\n\x1a\n") << file;
    EXPECT_GT(std::filesystem::file_size(file), 10000u) << file;
  }
}

}  // namespace
}  // namespace t726
