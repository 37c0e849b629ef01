#include "cable/gpio_kernel.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace t726 {

namespace {

int Errno() { return -(errno != 0 ? errno : EIO); }

void CopyName(char* to, const std::string& from) {
  std::memset(to, 0, GPIO_MAX_NAME_SIZE);
  std::strncpy(to, from.c_str(), GPIO_MAX_NAME_SIZE - 1);
}

class KernelGpio : public GpioKernel {
 public:
  int open_chip(const std::string& path) override {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd < 0 ? Errno() : fd;
  }
  int chip_info(int chip_fd, GpioChipInfo* info) override {
    gpiochip_info raw{};
    if (ioctl(chip_fd, GPIO_GET_CHIPINFO_IOCTL, &raw) != 0) return Errno();
    info->name = std::string(raw.name, strnlen(raw.name, sizeof raw.name));
    info->label = std::string(raw.label, strnlen(raw.label, sizeof raw.label));
    info->lines = raw.lines;
    return 0;
  }
  int line_consumer(int chip_fd, unsigned offset, std::string* consumer) override {
    gpio_v2_line_info raw{};
    raw.offset = offset;
    if (ioctl(chip_fd, GPIO_V2_GET_LINEINFO_IOCTL, &raw) != 0) return Errno();
    consumer->clear();
    if (raw.flags & GPIO_V2_LINE_FLAG_USED) {
      *consumer = std::string(raw.consumer, strnlen(raw.consumer, sizeof raw.consumer));
      if (consumer->empty()) *consumer = "the kernel";
    }
    return 0;
  }
  int request_lines(int chip_fd, const GpioLineRequest& request) override {
    gpio_v2_line_request raw{};
    if (request.offsets.size() > GPIO_V2_LINES_MAX) return -EINVAL;
    for (size_t i = 0; i < request.offsets.size(); ++i) raw.offsets[i] = request.offsets[i];
    raw.num_lines = uint32_t(request.offsets.size());
    CopyName(raw.consumer, request.consumer);
    raw.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    gpio_v2_line_config_attribute& values = raw.config.attrs[raw.config.num_attrs++];
    values.attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
    values.attr.values = request.initial;
    values.mask = request.outputs;
    if (request.pull_up) {
      gpio_v2_line_config_attribute& input = raw.config.attrs[raw.config.num_attrs++];
      input.attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
      input.attr.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
      input.mask = request.pull_up;
    }
    if (ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &raw) != 0) return Errno();
    return raw.fd;
  }
  int set_values(int request_fd, uint64_t mask, uint64_t bits) override {
    gpio_v2_line_values raw{};
    raw.mask = mask;
    raw.bits = bits;
    return ioctl(request_fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &raw) != 0 ? Errno() : 0;
  }
  int get_values(int request_fd, uint64_t mask, uint64_t* bits) override {
    gpio_v2_line_values raw{};
    raw.mask = mask;
    if (ioctl(request_fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &raw) != 0) return Errno();
    *bits = raw.bits;
    return 0;
  }
  void close_fd(int fd) override { close(fd); }
};

}  // namespace

GpioKernel& RealGpioKernel() {
  static KernelGpio kernel;
  return kernel;
}

}  // namespace t726
