#include "cable/virtual_pager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>

#include "cable/cable.h"
#include "platform/files.h"
#include "platform/quoted_input.h"

namespace t726 {

namespace {

// Status lines the cable leaves unconnected read as pulled up (error,
// select, paper-out); the inverted busy line then reads 0.
constexpr uint8_t kUnconnectedStatus = 0x38;

bool ParseNumber(std::string_view text, int* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

std::optional<PagerFault> ParsePagerFault(std::string_view text, std::string* error) {
  PagerFault fault;
  if (text.empty() || text == "none") return fault;
  if (text == "no-pager") {
    fault.kind = PagerFault::Kind::kNoPager;
    return fault;
  }
  if (text == "stuck-low") {
    fault.kind = PagerFault::Kind::kStuckLow;
    return fault;
  }
  if (text == "never-ready") {
    fault.kind = PagerFault::Kind::kNeverReady;
    return fault;
  }
  // The program reads and writes words 0-127 on either chip: a cell fault
  // anywhere else would never show.
  constexpr int kCellWords = 128;
  struct CellFault {
    std::string_view name;
    PagerFault::Kind kind;
  };
  for (const CellFault& cell : {CellFault{"weak-bit", PagerFault::Kind::kWeakBit},
                                CellFault{"flaky-bit", PagerFault::Kind::kFlakyBit}}) {
    if (text.size() <= cell.name.size() || text.substr(0, cell.name.size()) != cell.name ||
        text[cell.name.size()] != '=')
      continue;
    std::string_view rest = text.substr(cell.name.size() + 1);
    size_t colon = rest.find(':');
    int word = -1, bit = -1;
    if (colon != std::string_view::npos && ParseNumber(rest.substr(0, colon), &word) &&
        ParseNumber(rest.substr(colon + 1), &bit) && word >= 0 && word < kCellWords && bit >= 0 &&
        bit < 16) {
      fault.kind = cell.kind;
      fault.word = word;
      fault.bit = bit;
      return fault;
    }
    if (error) *error = std::string(cell.name) + " wants WORD:BIT, word 0-127 and bit 0-15, not " +
                        QuoteInput(rest);
    return std::nullopt;
  }
  struct WordFault {
    std::string_view name;
    PagerFault::Kind kind;
  };
  for (const WordFault& one : {WordFault{"mute-word", PagerFault::Kind::kMuteWord},
                               WordFault{"pulled", PagerFault::Kind::kPulled}}) {
    if (text.size() <= one.name.size() || text.substr(0, one.name.size()) != one.name ||
        text[one.name.size()] != '=')
      continue;
    const std::string_view rest = text.substr(one.name.size() + 1);
    int word = -1;
    if (ParseNumber(rest, &word) && word >= 0 && word < kCellWords) {
      fault.kind = one.kind;
      fault.word = word;
      return fault;
    }
    if (error) *error = std::string(one.name) + " wants a word 0-127, not " + QuoteInput(rest);
    return std::nullopt;
  }
  if (error)
    *error = "unknown pager fault " + QuoteInput(text) +
             ": no-pager, stuck-low, never-ready, weak-bit=WORD:BIT, flaky-bit=WORD:BIT, mute-word=WORD or "
             "pulled=WORD";
  return std::nullopt;
}

struct VirtualPager::Impl {
  enum class Phase {
    kIdle,       // chip select low
    kWaitStart,  // selected, zeros before the start bit are ignored
    kCommand,    // opcode and address bits
    kReadData,   // shifting a word out
    kWriteData,  // shifting a word in
    kArmed,      // a complete WRITE/ERASE/ERAL/WRAL: programs when chip select falls
    kDone,       // EWEN/EWDS taken, further clocks ignored
  };
  enum class Operation { kWrite, kErase, kEraseAll, kWriteAll };

  explicit Impl(Clock& c) : clock(&c) {}

  // The first failure to keep the dump is the one worth telling.
  void NoteProblem(const std::string& reason) {
    if (problem.empty())
      problem = "virtual pager " + path + ": cannot write (" + reason + ") - words not stored";
  }

  Clock* clock;
  int fd = -1;  // dump file, or -1 for a chip kept only in memory
  std::string path;
  bool unsynced = false;  // words written to the dump since the last sync
  int syncs = 0;
  std::string problem;    // the first failed write-through or sync
  bool access_high = true;
  bool access_low = false;
  uint64_t access_low_since_ns = 0;
  // A cradle (OpenCradle): whether a pager is on it, and which file
  // it is kept in.
  bool cradle = false;
  bool present = true;
  dev_t dev = 0;
  ino_t ino = 0;

  bool chip_select = false;
  bool data_in = false;
  bool clock_high = false;  // the clock as seen at the chip

  Phase phase = Phase::kIdle;
  uint16_t shift = 0;
  int bits = 0;
  int address = 0;
  bool write_enabled = false;  // the chip powers up write-disabled

  // Read: the bit on data-out and where the next one comes from.
  bool out_bit = true;
  int read_bit = 0;

  Operation operation = Operation::kWrite;
  uint16_t data = 0;
  bool busy = false;
  uint64_t busy_until_ns = 0;
};

VirtualPager::VirtualPager(Clock& clock, int words)
    : impl_(std::make_unique<Impl>(clock)), words_(size_t(words), 0xFFFF) {}

VirtualPager::~VirtualPager() {
  sync();
  if (impl_->fd >= 0) close(impl_->fd);  // also drops the lock
}

void VirtualPager::sync() {
  Impl& s = *impl_;
  if (s.fd < 0 || !s.unsynced) return;
  s.unsynced = false;
  ++s.syncs;
  if (fdatasync(s.fd) != 0) s.NoteProblem(std::strerror(errno));
}

std::string VirtualPager::write_problem() const { return impl_->problem; }

namespace {

// A dump file opened and locked, with the words it holds.
struct OpenedDump {
  int fd = -1;
  std::vector<uint16_t> words;
  dev_t dev = 0;
  ino_t ino = 0;
};

// Opens the dump at `path` (made erased when missing and `create`), locks
// it and reads its words; fd -1 with a message in *error when it cannot be
// used.
OpenedDump OpenDump(const std::string& path, bool create, std::string* error) {
  OpenedDump dump;
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    if (dump.fd >= 0) close(dump.fd);
    dump.fd = -1;
    return dump;
  };
  bool created = false;
  // Without blocking: a FIFO or a device in place of the dump must not hang
  // the program in open(); it is refused below.
  constexpr int kOpenFlags = O_RDWR | O_CLOEXEC | O_NONBLOCK;
  dump.fd = open(path.c_str(), kOpenFlags);
  if (dump.fd < 0 && errno == ENOENT && create) {
    dump.fd = open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0644);
    created = dump.fd >= 0;
    if (dump.fd < 0 && errno == EEXIST) dump.fd = open(path.c_str(), kOpenFlags);
  }
  if (dump.fd < 0) return fail(path + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(dump.fd, &st) != 0) return fail(path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    return fail(path + " is " + kNotARegularFile + "; a virtual pager is kept in a plain file");
  dump.dev = st.st_dev;
  dump.ino = st.st_ino;
  fcntl(dump.fd, F_SETFL, fcntl(dump.fd, F_GETFL) & ~O_NONBLOCK);
  if (flock(dump.fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    if (e == EWOULDBLOCK) return fail(path + " is in use by another t726prog");
    return fail(path + ": cannot lock: " + std::strerror(e));
  }
  int words = 128;
  if (created && st.st_size == 0) {
    std::vector<uint8_t> erased(256, 0xFF);
    if (pwrite(dump.fd, erased.data(), erased.size(), 0) != ssize_t(erased.size()) || fsync(dump.fd) != 0) {
      const int e = errno;
      unlink(path.c_str());
      return fail(path + ": cannot create: " + std::strerror(e));
    }
  } else if (st.st_size == 256 || st.st_size == 512) {
    words = int(st.st_size / 2);
  } else {
    return fail(path + " holds " + std::to_string(st.st_size) +
                " bytes; a pager dump is 256 (93C56) or 512 (93C66)");
  }
  std::vector<uint8_t> bytes(size_t(words) * 2);
  if (pread(dump.fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
    return fail(path + ": cannot read: " + std::strerror(errno));
  dump.words.resize(size_t(words));
  for (int k = 0; k < words; ++k)
    dump.words[size_t(k)] = uint16_t(bytes[2 * size_t(k)] | (bytes[2 * size_t(k) + 1] << 8));
  return dump;
}

}  // namespace

std::unique_ptr<VirtualPager> VirtualPager::OpenFile(const std::string& path, Clock& clock,
                                                     std::string* error) {
  OpenedDump dump = OpenDump(path, true, error);
  if (dump.fd < 0) return nullptr;
  auto pager = std::make_unique<VirtualPager>(clock, int(dump.words.size()));
  pager->words_ = std::move(dump.words);
  pager->impl_->fd = dump.fd;
  pager->impl_->path = path;
  return pager;
}

std::unique_ptr<VirtualPager> VirtualPager::OpenCradle(const std::string& path, Clock& clock) {
  auto pager = std::make_unique<VirtualPager>(clock);
  pager->impl_->path = path;
  pager->impl_->cradle = true;
  pager->LookAtCradle();
  return pager;
}

void VirtualPager::LookAtCradle() {
  Impl& s = *impl_;
  struct stat st {};
  const bool there = ::stat(s.path.c_str(), &st) == 0;
  if (there && s.fd >= 0 && st.st_dev == s.dev && st.st_ino == s.ino) return;  // the same pager
  // The pager that was on is taken off: what it was given is on disk first.
  if (s.fd >= 0) {
    sync();
    close(s.fd);
    s.fd = -1;
  }
  s.present = false;
  std::fill(words_.begin(), words_.end(), uint16_t(0xFFFF));
  if (!there) return;
  OpenedDump dump = OpenDump(s.path, false, nullptr);
  if (dump.fd < 0) return;
  words_ = std::move(dump.words);
  s.fd = dump.fd;
  s.dev = dump.dev;
  s.ino = dump.ino;
  s.present = true;
  // A new pager powers up write-disabled, its own chip at rest.
  s.write_enabled = false;
  s.busy = false;
}

std::string VirtualPager::lost_reason() const {
  return pulled_ ? "virtual cable pulled (" + std::string(std::strerror(ENODEV)) + ")" : std::string();
}

void VirtualPager::write_data(uint8_t value) {
  if (pulled_) return;
  Settle();
  Impl& s = *impl_;
  const uint64_t now = s.clock->now_ns();
  const bool access_low = (value & portbits::kAccess) == 0;
  if (access_low && !s.access_low) s.access_low_since_ns = now;
  s.access_low = access_low;
  // The pager's own processor lets go of the chip only once both access
  // lines have been low for its hand-over time; until then the cable's
  // chip select does not reach the chip.
  const bool select =
      (value & portbits::kChipSelect) != 0 && access_low && now - s.access_low_since_ns >= kPagerHandOverNs;
  if (select && !s.chip_select) {
    s.phase = Impl::Phase::kWaitStart;
  } else if (!select && s.chip_select) {
    if (s.phase == Impl::Phase::kArmed) StartProgramming();
    s.phase = Impl::Phase::kIdle;
  }
  s.chip_select = select;
  s.data_in = (value & portbits::kDataIn) != 0;
  // The access lines go up when a command ends: the words it programmed
  // are synced once then, not one by one.
  const bool access_high = (value & portbits::kAccess) == portbits::kAccess;
  if (access_high && !s.access_high) sync();
  // A pager is put on or taken off between commands, never during one.
  if (!access_high && s.access_high && s.cradle) LookAtCradle();
  s.access_high = access_high;
}

void VirtualPager::write_control(uint8_t value) {
  if (pulled_) return;
  Settle();
  Impl& s = *impl_;
  // The port inverts the strobe pin: control bit 0 clear is the clock high.
  const bool high = (value & 0x01) == 0;
  const bool rising = high && !s.clock_high;
  s.clock_high = high;
  if (rising && s.chip_select) ClockIn(s.data_in);
}

void VirtualPager::set_lines(uint8_t lines) {
  // Data-register lines first: a step never moves the clock with them, and
  // where a caller does, the chip sees data-in settled before the edge.
  write_data(uint8_t(lines & (line::kChipSelect | line::kDataIn | line::kAccess)));
  write_control((lines & line::kClock) ? portbits::kClockActive : portbits::kClockRest);
}

uint8_t VirtualPager::read_status() {
  if (pulled_) return 0;
  Settle();
  return uint8_t(kUnconnectedStatus | (DataOut() ? portbits::kDataOut : 0));
}

int VirtualPager::dump_syncs() const { return impl_->syncs; }

bool VirtualPager::write_enabled() const { return impl_->write_enabled; }

bool VirtualPager::DataOut() const {
  const Impl& s = *impl_;
  if (!s.present) return true;  // nobody in the cradle: pulled up by the port
  switch (fault_.kind) {
    case PagerFault::Kind::kNoPager:
      return true;
    case PagerFault::Kind::kStuckLow:
      return false;
    default:
      break;
  }
  if (!s.chip_select) return true;  // floating, pulled up by the port
  if (s.busy) return false;         // busy while programming
  if (s.phase == Impl::Phase::kReadData) {
    // A word that does not answer leaves the line to the pull-up.
    if (fault_.kind == PagerFault::Kind::kMuteWord && s.address == fault_.word) return true;
    return s.out_bit;
  }
  return true;  // ready, or nothing driven
}

void VirtualPager::Settle() {
  Impl& s = *impl_;
  if (!s.busy || s.clock->now_ns() < s.busy_until_ns) return;
  s.busy = false;
  const uint16_t mask = uint16_t(words_.size() - 1);
  switch (s.operation) {
    case Impl::Operation::kWrite:
      if (Program(s.address, s.data)) ++words_programmed_;
      break;
    case Impl::Operation::kErase:
      Program(s.address, 0xFFFF);
      break;
    case Impl::Operation::kEraseAll:
      for (int k = 0; k <= mask; ++k) Program(k, 0xFFFF);
      break;
    case Impl::Operation::kWriteAll: {
      bool all = true;
      for (int k = 0; k <= mask; ++k) all = Program(k, s.data) && all;
      if (all) ++words_programmed_;
      break;
    }
  }
}

bool VirtualPager::Program(int address, uint16_t value) {
  if (fault_.kind == PagerFault::Kind::kWeakBit && fault_.word == address)
    value = uint16_t(value | (1u << fault_.bit));  // that cell stays erased
  if (impl_->fd >= 0 && !WriteThrough(address, value)) return false;
  words_[size_t(address)] = value;
  return true;
}

bool VirtualPager::WriteThrough(int address, uint16_t value) {
  Impl& s = *impl_;
  // A plain write per word survives the program being killed; the sync
  // waits for the end of the command.
  const uint8_t bytes[2] = {uint8_t(value & 0xFF), uint8_t(value >> 8)};
  struct stat st {};
  const char* reason = nullptr;
  int error = 0;
  if (fstat(s.fd, &st) != 0)
    error = errno;
  else if (st.st_nlink == 0)
    reason = "the file was deleted";
  else if (st.st_size != off_t(words_.size() * 2))
    reason = "the file changed size";
  else if (pwrite(s.fd, bytes, 2, off_t(address) * 2) != 2)
    error = errno != 0 ? errno : EIO;
  if (!reason && error == 0) {
    s.unsynced = true;
    return true;
  }
  // Not stored, as a cell that did not take: the read-back shows it.
  s.NoteProblem(reason ? reason : std::strerror(error));
  return false;
}

void VirtualPager::ClockIn(bool bit) {
  Impl& s = *impl_;
  if (s.busy || !s.present) return;  // the chip takes no command while it programs
  switch (s.phase) {
    case Impl::Phase::kIdle:
    case Impl::Phase::kArmed:
    case Impl::Phase::kDone:
      return;
    case Impl::Phase::kWaitStart:
      if (bit) {
        s.phase = Impl::Phase::kCommand;
        s.shift = 0;
        s.bits = 0;
      }
      return;
    case Impl::Phase::kCommand:
      s.shift = uint16_t((s.shift << 1) | (bit ? 1 : 0));
      if (++s.bits == 10) DecodeCommand();
      return;
    case Impl::Phase::kReadData:
      // Data-out moves after the rising edge; a clock kept going past bit 0
      // runs on into the next word.
      if (s.read_bit == 16) {
        s.read_bit = 0;
        s.address = (s.address + 1) & int(words_.size() - 1);
      }
      s.out_bit = ((words_[size_t(s.address)] >> (15 - s.read_bit)) & 1) != 0;
      if (fault_.kind == PagerFault::Kind::kFlakyBit && s.address == fault_.word) {
        if (s.read_bit == 0) ++flaky_reads_;
        if (flaky_reads_ % 2 == 0 && 15 - s.read_bit == fault_.bit) s.out_bit = !s.out_bit;
      }
      ++s.read_bit;
      return;
    case Impl::Phase::kWriteData:
      s.data = uint16_t((s.data << 1) | (bit ? 1 : 0));
      if (++s.bits == 16) s.phase = Impl::Phase::kArmed;
      return;
  }
}

void VirtualPager::DecodeCommand() {
  Impl& s = *impl_;
  const int opcode = (s.shift >> 8) & 0x3;
  const int address_bits = s.shift & 0xFF;
  // The 93C56 ignores the top address bit.
  s.address = address_bits & int(words_.size() - 1);
  s.bits = 0;
  s.data = 0;
  switch (opcode) {
    case 0b10:  // READ: a dummy 0 comes first
      s.phase = Impl::Phase::kReadData;
      s.out_bit = false;
      s.read_bit = 0;
      return;
    case 0b01:
      s.operation = Impl::Operation::kWrite;
      s.phase = Impl::Phase::kWriteData;
      if (fault_.kind == PagerFault::Kind::kPulled && s.address == fault_.word) pulled_ = true;
      return;
    case 0b11:
      s.operation = Impl::Operation::kErase;
      s.phase = Impl::Phase::kArmed;
      return;
    default:
      break;
  }
  switch (address_bits >> 6) {
    case 0b11:
      s.write_enabled = true;
      s.phase = Impl::Phase::kDone;
      return;
    case 0b00:
      s.write_enabled = false;
      s.phase = Impl::Phase::kDone;
      return;
    case 0b10:
      s.operation = Impl::Operation::kEraseAll;
      s.phase = Impl::Phase::kArmed;
      return;
    default:  // 0b01
      s.operation = Impl::Operation::kWriteAll;
      s.phase = Impl::Phase::kWriteData;
      return;
  }
}

void VirtualPager::StartProgramming() {
  Impl& s = *impl_;
  // Without EWEN the chip drops the command; with no chip nothing happens.
  if (!s.write_enabled || !s.present || fault_.kind == PagerFault::Kind::kNoPager) return;
  s.busy = true;
  ++cycles_started_;
  s.busy_until_ns = fault_.kind == PagerFault::Kind::kNeverReady
                        ? std::numeric_limits<uint64_t>::max()
                        : s.clock->now_ns() + programming_ns_;
}

}  // namespace t726
