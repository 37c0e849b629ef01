// The kernel calls of the GPIO cable (the GPIO character device's v2 line
// requests), behind one small interface so tests can answer them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace t726 {

struct GpioChipInfo {
  std::string name, label;
  unsigned lines = 0;
};

// One request for the cable's lines: outputs at `initial` (bit i for
// offsets[i]), the one input with pull-up bias.
struct GpioLineRequest {
  std::vector<unsigned> offsets;
  uint64_t outputs = 0;  // bit i: offsets[i] is an output
  uint64_t initial = 0;  // bit i: offsets[i] starts high
  uint64_t pull_up = 0;  // bit i: offsets[i] is an input with pull-up bias
  std::string consumer;
};

class GpioKernel {
 public:
  virtual ~GpioKernel() = default;
  // Each returns a file descriptor or 0 on success, -errno on failure.
  virtual int open_chip(const std::string& path) = 0;
  virtual int chip_info(int chip_fd, GpioChipInfo* info) = 0;
  // Who holds the line, empty when nobody does.
  virtual int line_consumer(int chip_fd, unsigned offset, std::string* consumer) = 0;
  virtual int request_lines(int chip_fd, const GpioLineRequest& request) = 0;
  // Sets the lines of `mask` (bits as in the request) to `bits`, in one call.
  virtual int set_values(int request_fd, uint64_t mask, uint64_t bits) = 0;
  virtual int get_values(int request_fd, uint64_t mask, uint64_t* bits) = 0;
  virtual void close_fd(int fd) = 0;
};

// The kernel's own.
GpioKernel& RealGpioKernel();

}  // namespace t726
