#include "register/database.h"

#include <chrono>
#include <thread>

namespace t726 {

SqlError Database::begin_write(int wait_ms, const std::function<void(int waited_ms)>& progress) {
  const auto start = std::chrono::steady_clock::now();
  int told = 0;
  for (;;) {
    bool taken = false;
    std::string busy;
    if (SqlError e = try_begin_write(taken, busy)) return e;
    if (taken) return {};
    const int waited =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (waited >= wait_ms) return {SqlError::kBusy, busy};
    if (progress && waited / 1000 > told) {
      told = waited / 1000;
      progress(waited);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(write_lock_pause_ms()));
  }
}

}  // namespace t726
