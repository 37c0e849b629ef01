#include "platform/vcd_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/files.h"

namespace t726 {

namespace {

constexpr char kIdentifier[] = {'!', '"', '#', '$', '%', '&'};
constexpr const char* kName[] = {"cs", "sk", "si", "so", "access4", "access5"};
constexpr const char* kComment[] = {
    "chip select, data bit 0 (pin 2)",  "clock at the chip, strobe (pin 1)",
    "data-in, data bit 1 (pin 3)",      "data-out, status bit 6 (pin 10)",
    "access line, data bit 2 (pin 4)",  "access line, data bit 3 (pin 5)",
};

}  // namespace

TracingPort::TracingPort(std::unique_ptr<PortRegisters> inner, Clock& clock,
                         std::unique_ptr<std::ostream> out, std::string name)
    : inner_(std::move(inner)), clock_(&clock), out_(std::move(out)), name_(std::move(name)) {
  for (char& c : line_) c = 'x';  // unknown until first written or read
  *out_ << "$version t726prog cable trace $end\n"
           "$timescale 1 ns $end\n"
           "$scope module cable $end\n";
  for (int w = 0; w < kWireCount; ++w)
    *out_ << "$var wire 1 " << kIdentifier[w] << ' ' << kName[w] << " $end\n";
  *out_ << "$upscope $end\n$comment\n";
  for (int w = 0; w < kWireCount; ++w) *out_ << "  " << kName[w] << ": " << kComment[w] << '\n';
  *out_ << "$end\n$enddefinitions $end\n";
  CheckStream();
}

std::unique_ptr<std::ostream> TracingPort::CreateFile(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<std::ostream> {
    if (error) *error = "Cannot create the trace file " + path + ": " + why;
    return nullptr;
  };
  const std::string not_regular = std::string(kNotARegularFile) + "; a trace is written into a plain file";
  // Looked at without blocking first: opening a FIFO for writing waits for a
  // reader, for good if none comes. Without a reader the open fails (ENXIO);
  // with one, fstat tells. Nothing is truncated before that. A character
  // device is taken (/dev/null discards the trace, /dev/full shows a full
  // disk); a disk's block device never.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errno == ENXIO ? not_regular : std::strerror(errno));
  struct stat st {};
  const bool stated = fstat(fd, &st) == 0;
  const int stat_error = errno;
  close(fd);
  if (!stated) return fail(std::strerror(stat_error));
  if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode)) return fail(not_regular);
  auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
  if (!*file) return fail(std::strerror(errno));
  return file;
}

// The file closes as out_ goes.
TracingPort::~TracingPort() { Flush(); }

void TracingPort::Flush() {
  Release();
  out_->flush();
  CheckStream();
}

void TracingPort::sync() {
  Flush();
  inner_->sync();
}

void TracingPort::CheckStream() {
  if (!problem_.empty() || *out_) return;
  // The failed write() was the last call that set errno.
  const int error = errno != 0 ? errno : EIO;
  problem_ = "trace " + (name_.empty() ? std::string("file") : name_) + ": cannot write (" +
             std::strerror(error) + ") - the trace is incomplete";
}

std::string TracingPort::write_problem() const {
  return problem_.empty() ? inner_->write_problem() : problem_;
}

uint64_t TracingPort::Stamp() {
  const uint64_t now = clock_->now_ns();
  if (!started_) {
    started_ = true;
    origin_ns_ = now;
    *out_ << "#0\n$dumpvars\n";
    for (int w = 0; w < kWireCount; ++w) *out_ << line_[w] << kIdentifier[w] << '\n';
    *out_ << "$end\n";
    CheckStream();
  }
  return now - origin_ns_;
}

void TracingPort::Put(const Change& change) {
  if (change.time_ns != last_written_ns_) {
    *out_ << '#' << change.time_ns << '\n';
    last_written_ns_ = change.time_ns;
  }
  *out_ << change.value << kIdentifier[change.wire] << '\n';
  CheckStream();
}

void TracingPort::Release() {
  for (const Change& change : held_) Put(change);
  held_.clear();
  data_out_pending_ = false;
}

void TracingPort::Record(uint64_t time_ns, Wire wire, bool high) {
  const char value = high ? '1' : '0';
  if (line_[wire] == value) return;
  line_[wire] = value;
  if (data_out_pending_)
    held_.push_back({time_ns, wire, value});
  else
    Put({time_ns, wire, value});
}

void TracingPort::write_data(uint8_t value) {
  const uint64_t t = Stamp();
  inner_->write_data(value);
  const bool select = (value & portbits::kChipSelect) != 0;
  const bool select_changed = line_[kCs] != (select ? '1' : '0');
  // A chip-select change ends the bit: data-out then moves for other
  // reasons (deselect, busy/ready) and is placed where it is read.
  if (select_changed) Release();
  const char access_before[2] = {line_[kAccess4], line_[kAccess5]};
  Record(t, kCs, select);
  Record(t, kSi, (value & portbits::kDataIn) != 0);
  Record(t, kAccess4, (value & 0x04) != 0);
  Record(t, kAccess5, (value & 0x08) != 0);
  // Flushed at the end of every operation and at the access-line changes
  // around each command, so the file is whole even if the run is cut short.
  const bool access_changed =
      access_before[0] != line_[kAccess4] || access_before[1] != line_[kAccess5];
  if ((select_changed && !select) || access_changed) {
    out_->flush();
    CheckStream();
  }
}

void TracingPort::write_control(uint8_t value) {
  const uint64_t t = Stamp();
  inner_->write_control(value);
  // The port inverts the strobe pin: control bit 0 clear is the clock high.
  const bool high = (value & 0x01) == 0;
  const bool rising = high && line_[kSk] != '1';
  if (rising) Release();
  Record(t, kSk, high);
  if (rising && line_[kCs] == '1') {
    data_out_pending_ = true;
    held_time_ns_ = t;
  }
}

uint8_t TracingPort::read_status() {
  const uint64_t t = Stamp();
  const uint8_t status = inner_->read_status();
  const bool high = (status & portbits::kDataOut) != 0;
  const char value = high ? '1' : '0';
  if (data_out_pending_ && line_[kSo] != value) {
    // Place it at the rising edge that the held changes follow.
    line_[kSo] = value;
    Put({held_time_ns_, kSo, value});
  } else {
    Record(t, kSo, high);
  }
  Release();
  return status;
}

std::vector<VcdChange> ReadVcdChanges(std::istream& in) {
  std::vector<VcdChange> changes;
  std::map<std::string, std::string> names;  // identifier -> wire name
  uint64_t now = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("$var", 0) == 0) {
      std::istringstream words(line);
      std::string var, type, width, id, name;
      words >> var >> type >> width >> id >> name;
      names[id] = name;
    } else if (!line.empty() && line[0] == '#') {
      now = std::stoull(line.substr(1));
    } else if (line.size() >= 2 && (line[0] == '0' || line[0] == '1' || line[0] == 'x')) {
      auto it = names.find(line.substr(1));
      if (it != names.end()) changes.push_back({now, it->second, line[0]});
    }
  }
  return changes;
}

}  // namespace t726
