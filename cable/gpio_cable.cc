#include "cable/gpio_cable.h"

#include <cerrno>
#include <cstring>

#include "cable/paced_cable.h"

namespace t726 {

namespace {

// Request bits, in the order of the request's offsets.
enum : unsigned { kSk, kDi, kCs, kAcc4, kAcc5, kDo, kLineCount };
constexpr uint64_t kOutputs = (1u << kSk) | (1u << kDi) | (1u << kCs) | (1u << kAcc4) | (1u << kAcc5);
constexpr const char* kLineName[kLineCount] = {"sk", "di", "cs", "acc", "acc", "do"};

uint64_t Bits(uint8_t lines) {
  uint64_t bits = 0;
  if (lines & line::kClock) bits |= 1u << kSk;
  if (lines & line::kDataIn) bits |= 1u << kDi;
  if (lines & line::kChipSelect) bits |= 1u << kCs;
  if (lines & line::kAccess4) bits |= 1u << kAcc4;
  if (lines & line::kAccess5) bits |= 1u << kAcc5;
  return bits;
}

std::string OpenFailure(const std::string& chip, int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "No GPIO chip " + chip + " (ls /dev/gpiochip* shows those there are)";
    case EACCES:
    case EPERM:
      return "No access to " + chip + ": sudo adduser $USER gpio, then log in again";
    default:
      return chip + ": " + std::strerror(error);
  }
}

class GpioCable : public PacedCable {
 public:
  GpioCable(Clock& clock, GpioKernel& kernel, std::string chip, int chip_fd, int request_fd)
      : PacedCable(clock), kernel_(kernel), chip_(std::move(chip)), chip_fd_(chip_fd), request_fd_(request_fd) {}
  ~GpioCable() override {
    kernel_.close_fd(request_fd_);
    kernel_.close_fd(chip_fd_);
  }
  std::string unavailable_reason() const override { return lost_; }

 protected:
  bool put_lines(uint8_t lines, uint8_t) override {
    if (!lost_.empty()) return false;
    return Check(kernel_.set_values(request_fd_, kOutputs, Bits(lines)));
  }
  bool read_data_out(bool* high) override {
    if (!lost_.empty()) return false;
    uint64_t bits = 0;
    if (!Check(kernel_.get_values(request_fd_, 1u << kDo, &bits))) return false;
    *high = (bits & (1u << kDo)) != 0;
    return true;
  }
  std::string lost_reason() const override { return lost_; }

 private:
  bool Check(int result) {
    if (result >= 0) return true;
    lost_ = chip_ + " lost (" + std::strerror(-result) + "): check the wiring, run t726prog check";
    return false;
  }

  GpioKernel& kernel_;
  std::string chip_;
  int chip_fd_, request_fd_;
  std::string lost_;
};

}  // namespace

std::unique_ptr<Cable> OpenGpioCable(const std::string& chip, const PinMap& pins, Clock& clock,
                                     GpioKernel& kernel, std::string* error) {
  auto fail = [&](std::string why, int fd = -1) -> std::unique_ptr<Cable> {
    if (fd >= 0) kernel.close_fd(fd);
    if (error) *error = std::move(why);
    return nullptr;
  };
  const int chip_fd = kernel.open_chip(chip);
  if (chip_fd < 0) return fail(OpenFailure(chip, -chip_fd));
  GpioChipInfo info;
  if (int r = kernel.chip_info(chip_fd, &info); r < 0)
    return fail(r == -ENOTTY || r == -EINVAL ? chip + ": not a GPIO chip" : OpenFailure(chip, -r), chip_fd);

  GpioLineRequest request;
  request.offsets = {pins.sk, pins.di, pins.cs, pins.acc[0], pins.acc[1], pins.data_out};
  for (unsigned i = 0; i < kLineCount; ++i)
    if (request.offsets[i] >= info.lines)
      return fail("GPIO line " + std::to_string(request.offsets[i]) + " (" + kLineName[i] + ") is beyond " + chip +
                      " (lines 0-" + std::to_string(info.lines - 1) + "): see --pins",
                  chip_fd);
  request.outputs = kOutputs;
  request.initial = Bits(line::kIdle);
  request.pull_up = 1u << kDo;
  request.consumer = kGpioConsumer;
  const int request_fd = kernel.request_lines(chip_fd, request);
  if (request_fd == -EBUSY) {
    // Name the line and its holder: a kernel driver (spi0) or a program.
    for (unsigned i = 0; i < kLineCount; ++i) {
      std::string holder;
      if (kernel.line_consumer(chip_fd, request.offsets[i], &holder) == 0 && !holder.empty())
        return fail("GPIO line " + std::to_string(request.offsets[i]) + " (" + kLineName[i] + ") of " + chip +
                        " is held by " + holder + ": free it, or use --pins",
                    chip_fd);
    }
    return fail("the GPIO lines of " + chip + " are held by another program or driver", chip_fd);
  }
  if (request_fd < 0) return fail(OpenFailure(chip, -request_fd), chip_fd);
  return std::make_unique<GpioCable>(clock, kernel, chip, chip_fd, request_fd);
}

}  // namespace t726
