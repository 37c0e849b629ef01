#include "cable/vcd_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <algorithm>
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

TracingCable::TracingCable(std::unique_ptr<Cable> inner, Clock& clock,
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

std::unique_ptr<std::ostream> TracingCable::CreateFile(const std::string& path, std::string* error) {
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
TracingCable::~TracingCable() { Flush(); }

void TracingCable::Flush() {
  out_->flush();
  CheckStream();
}

void TracingCable::sync() {
  Flush();
  inner_->sync();
}

void TracingCable::CheckStream() {
  if (!problem_.empty() || *out_) return;
  // The failed write() was the last call that set errno.
  const int error = errno != 0 ? errno : EIO;
  problem_ = "trace " + (name_.empty() ? std::string("file") : name_) + ": cannot write (" +
             std::strerror(error) + ") - the trace is incomplete";
}

std::string TracingCable::write_problem() const {
  return problem_.empty() ? inner_->write_problem() : problem_;
}

void TracingCable::Start(uint64_t now_ns) {
  if (started_) return;
  started_ = true;
  origin_ns_ = now_ns;
  next_ns_ = now_ns;
  *out_ << "#0\n$dumpvars\n";
  for (int w = 0; w < kWireCount; ++w) *out_ << line_[w] << kIdentifier[w] << '\n';
  *out_ << "$end\n";
  CheckStream();
}

void TracingCable::Put(uint64_t time_ns, Wire wire, char value) {
  if (time_ns < last_written_ns_) time_ns = last_written_ns_;  // a file's times never go back
  if (time_ns != last_written_ns_) {
    *out_ << '#' << time_ns << '\n';
    last_written_ns_ = time_ns;
  }
  *out_ << value << kIdentifier[wire] << '\n';
  CheckStream();
}

void TracingCable::Record(uint64_t time_ns, Wire wire, bool high) {
  const char value = high ? '1' : '0';
  if (line_[wire] == value) return;
  line_[wire] = value;
  Put(time_ns, wire, value);
}

void TracingCable::play(std::span<const LineStep> steps, PlayResult& result) {
  const uint64_t now = clock_->now_ns();
  const size_t samples_before = result.samples.size();
  const size_t waits_before = result.waited_ns.size();
  const size_t starts_before = result.started_ns.size();
  inner_->play(steps, result);
  const bool timed = result.started_ns.size() > starts_before;
  // Time 0 is when the first levels went out.
  Start(timed ? result.started_ns[starts_before] : now);
  size_t sample = samples_before, wait = waits_before;
  uint64_t t = std::max(now, next_ns_);
  uint64_t rising_ns = 0;  // the last rising clock edge while selected
  bool after_rising = false;  // the step before rose the clock while selected
  for (size_t i = 0; i < steps.size(); ++i) {
    const LineStep& step = steps[i];
    if (timed) {
      if (starts_before + i >= result.started_ns.size()) break;  // not played: the cable was lost
      t = result.started_ns[starts_before + i];
    } else if (!result.lost.empty()) {
      break;  // which steps went out before the cable was lost is not known
    }
    const uint64_t at = t - origin_ns_;
    const bool clock_high = (step.lines & line::kClock) != 0;
    const bool rising = clock_high && line_[kSk] != '1';
    const bool select = (step.lines & line::kChipSelect) != 0;
    uint64_t length = step.hold_ns;
    // The chip moves data-out just after a rising edge, but it is only read
    // at the end of the low half that follows: it is placed at the edge,
    // where the chip put it, before this step's falling edge; otherwise a
    // decoder would take every bit one clock late.
    const bool sampled = step.kind == LineStep::Kind::kHold && step.sample && sample < result.samples.size();
    const bool at_edge = sampled && after_rising && line_[kCs] == (select ? '1' : '0');
    if (at_edge) Record(rising_ns, kSo, result.samples[sample++]);
    const char access_before[2] = {line_[kAccess4], line_[kAccess5]};
    // A falling clock first and a rising one last, so a decoder never sees
    // data-in or chip select move while the clock is high.
    if (!clock_high) Record(at, kSk, false);
    Record(at, kCs, select);
    Record(at, kSi, (step.lines & line::kDataIn) != 0);
    Record(at, kAccess4, (step.lines & line::kAccess4) != 0);
    Record(at, kAccess5, (step.lines & line::kAccess5) != 0);
    if (clock_high) Record(at, kSk, true);
    if (step.kind == LineStep::Kind::kUntilReady) {
      length = wait < result.waited_ns.size() ? result.waited_ns[wait++] : step.hold_ns;
      if (sample < result.samples.size()) {
        // Busy from the start of the poll, ready where it was seen.
        const bool ready = result.samples[sample++];
        if (!ready || length > 0) Record(at, kSo, false);
        if (ready) Record(at + length, kSo, true);
      }
    } else if (sampled && !at_edge) {
      // Not after a clock edge (chip select changed, or at rest): where it was read.
      Record(at + length, kSo, result.samples[sample++]);
    }
    // Only the step right after a rising edge holds what the chip moved there.
    after_rising = rising && select;
    if (after_rising) rising_ns = at;
    t += length;
    // Flushed at the end of every operation and at the access-line changes
    // around each command, so the file is whole even if the run is cut short.
    if (access_before[0] != line_[kAccess4] || access_before[1] != line_[kAccess5]) {
      out_->flush();
      CheckStream();
    }
  }
  next_ns_ = t;
  out_->flush();
  CheckStream();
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
