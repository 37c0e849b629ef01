#include "desk/register_pool.h"

#include <sys/stat.h>

#include <algorithm>

namespace t726 {

RegisterPool::RegisterPool(RegisterOptions options) : options_(std::move(options)) {
  options_.read_only = true;
  options_.create = false;
  const std::string& l = options_.location;
  const bool postgres = l.rfind("postgresql://", 0) == 0 || l.rfind("postgres://", 0) == 0;
  if (!postgres) file_ = l.empty() ? options_.dir + "/" + kDefaultRegisterFile : l;
}

bool RegisterPool::Current(Identity& id) const {
  if (file_.empty()) return true;
  struct stat st;
  if (::stat(file_.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

std::unique_ptr<Register> RegisterPool::take(RegisterOutcome& outcome) {
  outcome = {};
  Identity now;
  if (!Current(now)) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.clear();
    outcome.result = RegisterResult::kUnavailable;
    outcome.location = file_;
    outcome.reason = "cannot open (no such file)";
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A connection to a file that is no longer under the path reads the
    // old one: dropped.
    idle_.erase(std::remove_if(idle_.begin(), idle_.end(), [&now](const Idle& i) { return !(i.id == now); }),
                idle_.end());
    if (!idle_.empty()) {
      std::unique_ptr<Register> reg = std::move(idle_.back().reg);
      idle_.pop_back();
      out_.emplace_back(reg.get(), now);
      return reg;
    }
  }
  auto reg = std::make_unique<Register>();
  outcome = OpenRegister(options_, *reg);
  if (outcome.ok() && !reg->open()) {
    // The default file, missing: a desk over nothing serves nothing.
    outcome.result = RegisterResult::kUnavailable;
    outcome.reason = "cannot open (no such file)";
  }
  if (!outcome.ok()) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  out_.emplace_back(reg.get(), now);
  return reg;
}

void RegisterPool::give_back(std::unique_ptr<Register> reg, bool lost) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(out_.begin(), out_.end(), [&reg](const auto& o) { return o.first == reg.get(); });
  Identity id;
  if (it != out_.end()) {
    id = it->second;
    out_.erase(it);
  }
  if (lost || !reg) return;
  idle_.push_back({std::move(reg), id});
}

}  // namespace t726
