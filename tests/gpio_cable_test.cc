// The GPIO cable against a fake of its kernel calls, with the virtual
// pager's chip wired to the requested lines.
#include "cable/gpio_cable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "eeprom/driver.h"
#include "cable/virtual_pager.h"
#include "tests/line_holds.h"

namespace t726 {
namespace {

// Failures come back as negated errno values, as the cable expects of its kernel calls. The last
// granted request is kept, and later set and get calls are checked against its masks.
class FakeGpio : public GpioKernel {
 public:
  explicit FakeGpio(VirtualPager& pager) : pager_(pager) {}

  int open_chip(const std::string& path) override {
    if (open_error) return -open_error;
    opened_path = path;
    return Open();
  }
  int chip_info(int, GpioChipInfo* info) override {
    if (info_error) return -info_error;
    *info = {"gpiochip0", "pinctrl-bcm2835", lines};
    return 0;
  }
  int line_consumer(int, unsigned offset, std::string* consumer) override {
    *consumer = held.count(offset) ? held_by : "";
    return 0;
  }
  int request_lines(int, const GpioLineRequest& r) override {
    // A held line refuses the whole request before anything is stored or opened, so a refusal
    // leaves no descriptor to close.
    for (unsigned offset : r.offsets)
      if (held.count(offset)) return -EBUSY;
    request = r;
    return Open();
  }
  int set_values(int, uint64_t mask, uint64_t bits) override {
    // Counted before the failure check, so a refused call counts too, though it neither reaches
    // the pager nor enters accesses.
    ++set_calls;
    if (set_calls > fail_after_sets) return -ENODEV;
    const uint64_t began = Begin();
    EXPECT_EQ(mask, request.outputs) << "every output in one call";
    // Request bits to the chip's lines: sk, di, cs, acc, acc.
    uint8_t levels = 0;
    // Bit i stands for the i-th requested offset, not for the chip's line number i. The idle value
    // 0x18 has bits 3 and 4 set, so it raises the two access lines whatever pins they are mapped
    // to.
    if (bits & 1) levels |= line::kClock;
    if (bits & 2) levels |= line::kDataIn;
    if (bits & 4) levels |= line::kChipSelect;
    if (bits & 8) levels |= line::kAccess4;
    if (bits & 16) levels |= line::kAccess5;
    pager_.set_lines(levels);
    if (slow) accesses.push_back({began, slow->now_ns(), false, levels});
    return 0;
  }
  int get_values(int, uint64_t mask, uint64_t* bits) override {
    EXPECT_EQ(mask, request.pull_up);
    // The clock moves on before data-out is read, so the sample is the level at the end of the
    // call.
    const uint64_t began = Begin();
    *bits = pager_.data_out_high() ? mask : 0;
    // A read changes no line, so it is logged with the levels of the access before it, or 0 if it
    // is the first.
    if (slow) accesses.push_back({began, slow->now_ns(), true, accesses.empty() ? uint8_t(0) : accesses.back().lines});
    return 0;
  }
  void close_fd(int fd) override { EXPECT_EQ(open_fds.erase(fd), 1u) << "closed twice or never opened"; }

  int open_error = 0, info_error = 0;
  unsigned lines = 54;
  std::set<unsigned> held;
  std::string held_by;
  int fail_after_sets = 1 << 30;
  int set_calls = 0;
  // With a clock, every line call takes each_ns on it, the one numbered
  // `stalled` stall_ns more, and is kept in `accesses`.
  VirtualClock* slow = nullptr;
  uint64_t each_ns = 0, stall_ns = 0;
  // The default matches no call, so nothing is held up until a test picks an index.
  size_t stalled = SIZE_MAX;
  std::vector<LineAccess> accesses;
  std::string opened_path;
  GpioLineRequest request;
  std::set<int> open_fds;

 private:
  // Chip and line descriptors share one counter and no number is reused, so closing one twice
  // fails in close_fd instead of hitting a newer descriptor.
  int Open() {
    open_fds.insert(next_fd_);
    return next_fd_++;
  }
  // The line changes as the call ends, as late as it can.
  uint64_t Begin() {
    if (!slow) return 0;
    const uint64_t began = slow->now_ns();
    // A call is logged only after this runs, so accesses.size() is the current call's index, sets
    // and gets counted together. With stalled 0, each_ns 2,000 and stall_ns 5,000,000, the first
    // call takes 5,002,000 ns and the others 2,000.
    slow->advance_ns(each_ns + (accesses.size() == stalled ? stall_ns : 0));
    return began;
  }
  VirtualPager& pager_;
  int next_fd_ = 3;
};

struct GpioFixture : ::testing::Test {
  VirtualClock clock{10};
  VirtualPager pager{clock};
  FakeGpio kernel{pager};
  std::string error;
  std::unique_ptr<Cable> Open(const PinMap& pins = kGpioDefaultPins) {
    return OpenGpioCable("/dev/gpiochip0", pins, clock, kernel, &error);
  }
};

TEST_F(GpioFixture, RequestsTheLinesOnceUnderItsNameWithDataOutPulledUp) {
  auto cable = Open();
  ASSERT_NE(cable, nullptr) << error;
  EXPECT_EQ(kernel.opened_path, "/dev/gpiochip0");
  EXPECT_EQ(kernel.request.consumer, "t726prog");
  // The position here gives each line its bit in the masks below: the five outputs are bits 0 to 4
  // (0x1F) and data-out is bit 5 (0x20).
  EXPECT_EQ(kernel.request.offsets, (std::vector<unsigned>{11, 10, 8, 24, 25, 9}));  // sk di cs acc acc do
  EXPECT_EQ(kernel.request.outputs, 0x1Fu);
  EXPECT_EQ(kernel.request.pull_up, 0x20u);
  EXPECT_EQ(kernel.request.initial, 0x18u) << "idle: access lines high, the rest low";
  cable.reset();
  EXPECT_TRUE(kernel.open_fds.empty()) << "the lines and the chip are released";
}

TEST_F(GpioFixture, WordsGoThroughTheMappedLines) {
  // The map names data-out second (5), while the request puts it last, so distinct numbers show up
  // any mix-up between the two orders.
  auto cable = Open({3, 5, 7, 2, {17, 4}});
  ASSERT_NE(cable, nullptr) << error;
  EXPECT_EQ(kernel.request.offsets, (std::vector<unsigned>{3, 7, 2, 17, 4, 5}));
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  EEPROM_write_enable(link);
  EXPECT_EQ(write_one_word_to_EEPROM(link, 9, 0xA55A), WriteResult::kReady);
  EEPROM_write_disable(link);
  EXPECT_EQ(pager.words()[9], 0xA55A);
  // Placed straight into the chip's memory, so the read is tested on a word the cable did not
  // write.
  pager.words()[10] = 0x1234;
  EXPECT_EQ(Read_One_Word_From_EEPRom(link, 10), 0x1234);
  EXPECT_FALSE(pager.write_enabled());
}

TEST_F(GpioFixture, EachOpeningProblemSaysWhatToDo) {
  struct Case {
    const char* name;
    int open_error = 0, info_error = 0;
    unsigned lines = 54;
    std::set<unsigned> held;
    std::string message;
  };
  const Case cases[] = {
      {"no such chip", ENOENT, 0, 54, {}, "No GPIO chip /dev/gpiochip0 (ls /dev/gpiochip* shows those there are)"},
      {"no access", EACCES, 0, 54, {},
       "No access to /dev/gpiochip0: sudo adduser $USER gpio, then log in again"},
      {"not a chip", 0, ENOTTY, 54, {}, "/dev/gpiochip0: not a GPIO chip"},
      {"too few lines", 0, 0, 16, {},
       "GPIO line 24 (acc) is beyond /dev/gpiochip0 (lines 0-15): see --pins"},
      {"a line at the chip's count", 0, 0, 25, {},
       "GPIO line 25 (acc) is beyond /dev/gpiochip0 (lines 0-24): see --pins"},
      {"held by a driver", 0, 0, 54, {9},
       "GPIO line 9 (do) of /dev/gpiochip0 is held by spi0: free it, or use --pins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One kernel serves all the cases, so every setting is assigned again each round and nothing
    // carries over from the case before.
    kernel.open_error = c.open_error;
    kernel.info_error = c.info_error;
    kernel.lines = c.lines;
    kernel.held = c.held;
    kernel.held_by = "spi0";
    error.clear();
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(error, c.message);
    EXPECT_LE(error.size(), 79u) << "fits the message row";
    // In the cases past open_chip the chip's descriptor is already open when the problem is found,
    // so the failed opening has to close it.
    EXPECT_TRUE(kernel.open_fds.empty()) << "nothing left open";
  }
}

// Each line call takes 2 us, and each in turn is held up 5 ms: every level
// is still held its time from the return of the call that set it.
TEST_F(GpioFixture, SlowLineCallsShortenNoLevel) {
  // Unknown until the first round has run; its number of line calls then bounds the loop, so each
  // of those calls gets its turn at being held up.
  size_t calls = SIZE_MAX;
  for (size_t stalled = 0; stalled < calls; ++stalled) {
    SCOPED_TRACE("call " + std::to_string(stalled) + " held up");
    VirtualClock slow_clock;
    VirtualPager slow_pager(slow_clock);
    // Longer than the 1 ms hold after the command and the 1 ms least time of the ready poll
    // together, so without a stall the driver meets a chip that is still busy.
    slow_pager.set_programming_time_ns(2'200'000);
    slow_pager.words()[5] = 0xA55A;
    FakeGpio slow_kernel(slow_pager);
    auto cable = OpenGpioCable("/dev/gpiochip0", kGpioDefaultPins, slow_clock, slow_kernel, &error);
    ASSERT_NE(cable, nullptr) << error;
    // Set only after opening, so index 0 is the first line call of the sequence under test.
    slow_kernel.slow = &slow_clock;
    slow_kernel.each_ns = 2'000;
    slow_kernel.stalled = stalled;
    slow_kernel.stall_ns = 5'000'000;
    // Sits between the link and the cable to keep the steps the driver asked for, which are then
    // compared with the accesses the kernel saw.
    StepLog steps(*cable);
    Link link(steps, slow_clock);
    WriteDataPort(link, 0x00, kPagerHandOverNs);
    EXPECT_EQ(Read_One_Word_From_EEPRom(link, 5), 0xA55A);
    EEPROM_write_enable(link);
    EXPECT_EQ(write_one_word_to_EEPROM(link, 6, 0x3CC3), WriteResult::kReady);
    EEPROM_write_disable(link);
    IdleCable(link);
    EXPECT_EQ(slow_pager.words()[6], 0x3CC3);
    EXPECT_EQ(StepShortOfItsHold(steps.played, slow_kernel.accesses), "");
    const ShortestLevels m = Measure(slow_kernel.accesses);
    EXPECT_GE(m.clock_half, kMinimumHoldNs);
    EXPECT_GE(m.data_in_setup, kMinimumHoldNs);
    EXPECT_GE(m.chip_select, kMinimumHoldNs);
    EXPECT_GE(m.hand_over, kPagerHandOverNs);
    // One failing round is enough; the same fault would otherwise be reported again for nearly
    // every stalled call.
    if (HasFailure()) break;
    if (calls == SIZE_MAX) calls = slow_kernel.accesses.size();
  }
  // Guards the loop itself: with no accesses logged, calls would be 0 and the test would end after
  // a single round.
  EXPECT_GT(calls, 150u);
}

TEST_F(GpioFixture, LinesLostMidCommandStopTheSequenceAndSaySo) {
  auto cable = Open();
  ASSERT_NE(cable, nullptr) << error;
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  // The limit counts from the kernel's first set call, so the hand-over above uses up part of the
  // ten and the loss falls inside the read.
  kernel.fail_after_sets = 10;
  Read_One_Word_From_EEPRom(link, 0);
  const std::string lost = "/dev/gpiochip0 lost (No such device): check the wiring, run t726prog check";
  EXPECT_EQ(link.lost, lost);
  // Ten calls that succeeded and the one that failed.
  EXPECT_EQ(kernel.set_calls, 11) << "nothing more after the failed call";
  EXPECT_EQ(cable->unavailable_reason(), lost);
}

}  // namespace
}  // namespace t726
