#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "eeprom/driver.h"
#include "eeprom/read_write.h"
#include "cable/directio_port.h"
#include "platform/exclusive_lock.h"
#include "cable/cable_kinds.h"
#include "cable/port_factory.h"
#include "cable/ppdev_port.h"
#include "cable/vcd_trace.h"
#include "cable/virtual_pager.h"
#include "tests/temp_dir.h"

namespace t726 {
namespace {

namespace fs = std::filesystem;

TEST(PpdevPort, EveryFailureNamesTheRemedyWithinTheMessageRow) {
  struct Case {
    PpdevStep step;
    int error;
    const char* remedy;
  };
  const Case cases[] = {
      {PpdevStep::kOpen, ENOENT, "sudo modprobe ppdev"},
      {PpdevStep::kOpen, ENODEV, "sudo modprobe ppdev"},
      {PpdevStep::kOpen, EACCES, "group lp"},
      {PpdevStep::kOpen, EPERM, "group lp"},
      {PpdevStep::kOpen, EBUSY, "sudo rmmod lp"},
      {PpdevStep::kClaim, EBUSY, "another program"},
      // The kernel refuses an exclusive claim with ENXIO both when lp or
      // another program has the port and when no port is behind the node.
      {PpdevStep::kClaim, ENXIO, "busy or no port behind /dev/parport0: sudo rmmod lp"},
      {PpdevStep::kClaim, ENXIO, "enable the port in BIOS"},
      {PpdevStep::kClaim, ENOTTY, "not a parallel port"},
      {PpdevStep::kClaim, EINVAL, "not a parallel port"},
      {PpdevStep::kClaim, EIO, "Input/output error"},
      // Mid-command: the port went away; not the chip's doing.
      {PpdevStep::kAccess, ENODEV, "/dev/parport0 lost (No such device): reconnect it, run t726prog check"},
      {PpdevStep::kAccess, EIO, "lost (Input/output error)"},
  };
  for (const Case& c : cases) {
    std::string message = PpdevFailureMessage("/dev/parport0", c.step, c.error);
    SCOPED_TRACE(message);
    EXPECT_NE(message.find(c.remedy), std::string::npos);
    EXPECT_NE(message.find("/dev/parport0"), std::string::npos);
    EXPECT_LE(message.size(), 79u);
    EXPECT_EQ(message.find("USB"), std::string::npos) << "only a USB printer device hears of USB adapters";
  }
  EXPECT_NE(PpdevFailureMessage("/dev/usb/lp0", PpdevStep::kClaim, ENOTTY, true).find("USB printer adapters"),
            std::string::npos);
}

TEST(PpdevPort, MissingDeviceAndOrdinaryFileAreRefused) {
  std::string reason;
  EXPECT_EQ(PpdevPort::Open("/nonexistent/parport0", &reason), nullptr);
  EXPECT_NE(reason.find("modprobe ppdev"), std::string::npos) << reason;

  char name[] = "/tmp/t726-notaport-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(PpdevPort::Open(name, &reason), nullptr);
  EXPECT_NE(reason.find("not a parallel port"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("USB"), std::string::npos) << reason;
  unlink(name);

  // A character device, but no printer adapter either.
  EXPECT_EQ(PpdevPort::Open("/dev/null", &reason), nullptr);
  EXPECT_EQ(reason, "/dev/null: not a parallel port");
}

TEST(DirectIoPort, OutOfRangeAddressIsRefused) {
  std::string reason;
  EXPECT_EQ(DirectIoPort::Open(0xFFFF, &reason), nullptr);
  EXPECT_NE(reason, "");
  EXPECT_LE(reason.size(), 79u);
}

TEST(DirectIoPort, WithoutRootItIsRefused) {
  auto refused_for_want_of_root = [] {
    std::string reason;
    // "needs root", or the kernel offers no port I/O at all (a sandbox).
    return DirectIoPort::Open(0x378, &reason) == nullptr &&
           reason.find("use ppdev (--port)") != std::string::npos && reason.size() <= 79;
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(refused_for_want_of_root());
    return;
  }
  // As root, ask from a child that has given root up.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(setuid(65534) == 0 && refused_for_want_of_root() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct FactoryFixture : ::testing::Test {
  TempDir temp;
  fs::path dir{temp.path()};
  VirtualClock clock{10};
  void SetUp() override { ASSERT_FALSE(temp.path().empty()); }
};

TEST_F(FactoryFixture, MissingPpdevDeviceIsUnavailableNotFatal) {
  PortOptions options;
  options.device = (dir / "parport0").string();
  std::string fatal = "untouched";
  auto port = OpenCable(options, clock, &fatal);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(fatal, "");
  EXPECT_NE(port->unavailable_reason().find("modprobe ppdev"), std::string::npos);

  // The technician changes something; the next command opens again and
  // reports what stands in the way now.
  std::ofstream(dir / "parport0") << "";
  port->try_reopen();
  EXPECT_EQ(port->unavailable_reason(), options.device + ": not a parallel port");
}

TEST_F(FactoryFixture, VirtualPagerWithFaultAndTrace) {
  PortOptions options;
  options.kind = FindCableKind("virtual");
  options.device = (dir / "pager.bin").string();
  options.virtual_fault = "stuck-low";
  options.trace_file = (dir / "trace.vcd").string();
  std::string fatal;
  auto port = OpenCable(options, clock, &fatal);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(fatal, "");
  EXPECT_EQ(port->unavailable_reason(), "");
  ASSERT_NE(dynamic_cast<TracingCable*>(port.get()), nullptr);
  Link link(*port, clock);
  EXPECT_FALSE(DataOutIsHigh(link));  // the fault is in place
  port.reset();
  EXPECT_TRUE(fs::exists(dir / "pager.bin"));
  std::ifstream in(dir / "trace.vcd");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.rfind("$version", 0), 0u);
}

TEST_F(FactoryFixture, ACableLostMidWriteIsOpenedAgainAtTheNextCommand) {
  PortOptions options;
  options.kind = FindCableKind("virtual");
  options.device = (dir / "pager.bin").string();
  options.virtual_fault = "pulled=2";
  std::string fatal;
  auto cable = OpenCable(options, clock, &fatal);
  ASSERT_EQ(fatal, "");
  Link link(*cable, clock);
  WriteDataPort(link, 0x00, kPagerHandOverNs);  // the pager hands the chip over
  Words words;
  words.fill(0x1234);
  std::string problem;
  int word = -1;
  EXPECT_EQ(Write(link, words, &problem, &word), WriteStatus::kLost);
  EXPECT_EQ(word, 2);
  EXPECT_EQ(link.lost, "virtual cable pulled (No such device)");
  EXPECT_EQ(cable->unavailable_reason(), link.lost);

  // Plugged back: the next command's check of the port opens it again, and
  // the words written before the pull are there.
  cable->try_reopen();
  EXPECT_EQ(cable->unavailable_reason(), "");
  link.lost.clear();
  WriteDataPort(link, 0x00, kPagerHandOverNs);
  uint16_t read[4] = {};
  ReadWords(link, 0, 4, read);
  EXPECT_EQ(link.lost, "");
  EXPECT_EQ(read[0], 0x1234);
  EXPECT_EQ(read[1], 0x1234);
  EXPECT_EQ(read[2], 0xFFFF) << "cut off while it was sent";
  EXPECT_EQ(read[3], 0xFFFF);
}

TEST_F(FactoryFixture, MisusesAreFatal) {
  std::ofstream(dir / "short.bin") << "abc";
  fs::create_directory(dir / "busy");
  std::string held_error;
  auto holder = VirtualPager::OpenFile((dir / "held.bin").string(), clock, &held_error);
  ASSERT_NE(holder, nullptr) << held_error;

  struct Case {
    const char* name;
    std::string file, fault, trace, expect;
  };
  const Case cases[] = {
      {"unknown fault", "", "stuck-high", "", "stuck-high"},
      {"wrong size", (dir / "short.bin").string(), "", "", "3 bytes"},
      {"locked", (dir / "held.bin").string(), "", "", "in use by another t726prog"},
      {"trace not creatable", "", "", (dir / "busy").string(), "trace file"},
      {"flaky word beyond the words in use", "", "flaky-bit=128:0", "", "word 0-127"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PortOptions options;
    options.kind = FindCableKind("virtual");
    options.device = c.file;
    options.virtual_fault = c.fault;
    options.trace_file = c.trace;
    std::string fatal;
    auto port = OpenCable(options, clock, &fatal);
    ASSERT_NE(port, nullptr);
    EXPECT_NE(fatal.find(c.expect), std::string::npos) << fatal;
  }
}

}  // namespace
}  // namespace t726

namespace t726 {
namespace {

TEST(ExclusiveLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  const std::string name = "t726prog-test-" + std::to_string(getpid()) + ".lock";
  auto first = ExclusiveLock::ForLockFile(name);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ExclusiveLock::ForLockFile(name), nullptr);
#if defined(__x86_64__) || defined(__i386__)
  // The direct I/O back-end takes the same kind of lock before it asks for
  // the I/O privilege, so a second program is refused whoever it runs as.
  auto io = ExclusiveLock::ForLockFile("t726prog-io-0x3BC.lock");
  ASSERT_NE(io, nullptr);
  std::string reason;
  EXPECT_EQ(DirectIoPort::Open(0x3BC, &reason), nullptr);
  EXPECT_EQ(reason, "Port 0x3BC is in use by another t726prog");
#endif
  first.reset();
  EXPECT_NE(ExclusiveLock::ForLockFile(name), nullptr);
  for (const char* dir : {"/run/lock/", "/var/lock/", "/tmp/"}) unlink((dir + name).c_str());
}

TEST(ExclusiveLock, DirectoryIsHeldByOneAndAMissingOneIsNoRefusal) {
  const TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string& dir = temp.path();
  auto first = ExclusiveLock::ForDirectory(dir);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ExclusiveLock::ForDirectory(dir), nullptr);
  first.reset();
  EXPECT_NE(ExclusiveLock::ForDirectory(dir), nullptr);
  rmdir(dir.c_str());
  EXPECT_NE(ExclusiveLock::ForDirectory(dir), nullptr);
}

}  // namespace
}  // namespace t726
