// The fleet a page at a time, as the desk asks for it, on both stores:
// every order walked forward and back from page to page meets every pager
// once and knows where it stands; a search finds by serial and capcode;
// the stations' figures and the free count follow what was written.
#include <gtest/gtest.h>

#include <set>

#include "register/pager_search.h"
#include "tests/register_rig.h"

namespace t726 {
namespace {

using PagerSearchTest = RegisterRig;

TEST_P(PagerSearchTest, EveryOrderWalkedPageByPageMeetsEveryPagerOnceBothWays) {
  Register reg = Open();
  ASSERT_TRUE(reg.open());
  constexpr int kCount = 23;
  for (int n = 0; n < kCount; ++n) {
    Register at = Open(n % 3 ? "bench1" : "bench2");
    ASSERT_TRUE(WritePager(at, std::to_string(20000000 + n), uint32_t(1500000 + n)).ok());
  }
  for (PagerSearch::Order order : {PagerSearch::Order::kSerial, PagerSearch::Order::kState,
                                   PagerSearch::Order::kLastSeen, PagerSearch::Order::kStation}) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(PagerOrderName(order)) + (descending ? " descending" : ""));
      PagerSearch s;
      s.order = order;
      s.descending = descending;
      s.limit = 5;
      std::vector<std::string> forward;
      std::vector<PagerSearchPage> pages;
      for (int guard = 0; guard < 10; ++guard) {
        PagerSearchPage page;
        ASSERT_TRUE(SearchPagers(reg, s, page).ok());
        EXPECT_EQ(page.total, size_t(kCount));
        EXPECT_EQ(page.before, forward.size());
        for (const PagerSummary& p : page.pagers) forward.push_back(p.pager.serial);
        pages.push_back(page);
        if (page.pagers.size() < s.limit || forward.size() == size_t(kCount)) break;
        s.after = CursorOf(page.pagers.back(), order);
      }
      ASSERT_EQ(forward.size(), size_t(kCount));
      EXPECT_EQ(std::set<std::string>(forward.begin(), forward.end()).size(), size_t(kCount));
      // Back from the last page, each page the same as on the way there.
      s.after.reset();
      for (size_t k = pages.size() - 1; k > 0; --k) {
        s.before = CursorOf(pages[k].pagers.front(), order);
        PagerSearchPage back;
        ASSERT_TRUE(SearchPagers(reg, s, back).ok());
        ASSERT_EQ(back.pagers.size(), pages[k - 1].pagers.size());
        for (size_t i = 0; i < back.pagers.size(); ++i)
          EXPECT_EQ(back.pagers[i].pager.serial, pages[k - 1].pagers[i].pager.serial);
        EXPECT_EQ(back.before, pages[k - 1].before);
      }
    }
  }
}

TEST_P(PagerSearchTest, ASearchFindsBySerialPrefixCapcodeOrAnyPartOfTheSerial) {
  Register reg = Open();
  ASSERT_TRUE(reg.open());
  ASSERT_TRUE(WritePager(reg, "30000001", 1600001).ok());
  ASSERT_TRUE(WritePager(reg, "30000002", 1600002).ok());
  ASSERT_TRUE(WritePager(reg, "31000003", 1600003).ok());
  struct Case {
    const char* text;
    std::vector<std::string> serials;
  } cases[] = {
      {"3000", {"30000001", "30000002"}},
      {"1600003", {"31000003"}},
      {"0003", {}},                       // digits: a prefix, not any part
      {"x0003", {}},
      {"%", {}},                          // LIKE's own characters are themselves
      {"", {"30000001", "30000002", "31000003"}},
  };
  for (const Case& c : cases) {
    PagerSearch s;
    s.text = c.text;
    PagerSearchPage page;
    ASSERT_TRUE(SearchPagers(reg, s, page).ok());
    std::vector<std::string> got;
    for (const PagerSummary& p : page.pagers) got.push_back(p.pager.serial);
    EXPECT_EQ(got, c.serials) << c.text;
    EXPECT_EQ(page.total, c.serials.size()) << c.text;
  }
}

TEST_P(PagerSearchTest, StationsFiguresAndFreeCountsFollowTheWrites) {
  Register one = Open("bench1");
  Register two = Open("bench2");
  ASSERT_TRUE(one.open() && two.open());
  ASSERT_TRUE(WritePager(one, "40000001", 0, {{1, 1700000, 1700009}}).ok());
  ASSERT_TRUE(WritePager(one, "40000002", 0, {{1, 1700000, 1700009}}).ok());
  ASSERT_TRUE(WritePager(two, "40000003", 0, {{1, 1700000, 1700009}}, WriteEnding::kCutOff).ok());
  std::vector<StationActivity> stations;
  ASSERT_TRUE(StationsActivity(one, one.now(), stations).ok());
  ASSERT_EQ(stations.size(), 2u);
  EXPECT_EQ(stations[0].station, "bench1");
  EXPECT_EQ(stations[0].writes_today, 2);
  EXPECT_EQ(stations[0].last_serial, "40000002");
  EXPECT_EQ(stations[1].writes_today, 0);
  EXPECT_EQ(stations[1].failures_today, 1);
  RegisterFigures figures;
  ASSERT_TRUE(ReadRegisterFigures(one, figures).ok());
  int64_t verified = -1;
  for (const auto& [state, n] : figures.pagers_by_state)
    if (state == "verified") verified = n;
  EXPECT_EQ(verified, 2);
  int64_t free = 0;
  // Two held, one reserved by the cut-off write: seven of ten free; of
  // every second one from 1700000, three.
  ASSERT_TRUE(CountFree(one, {1700000, 1700009, 1}, free).ok());
  EXPECT_EQ(free, 7);
  ASSERT_TRUE(CountFree(one, {1700000, 1700009, 2}, free).ok());
  EXPECT_EQ(free, 3);
}

INSTANTIATE_TEST_SUITE_P(Both, PagerSearchTest, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace t726
