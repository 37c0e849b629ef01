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

std::unique_ptr<Register> RegisterPool::take(RegisterOutcome& outcome, bool fresh) {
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
    if (!idle_.empty() && !fresh) {
      Idle kept = std::move(idle_.back());
      idle_.pop_back();
      out_.push_back({kept.reg.get(), now, kept.generation});
      return std::move(kept.reg);
    }
  }
  unsigned generation;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation = generation_;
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
  out_.push_back({reg.get(), now, generation});
  return reg;
}

void RegisterPool::give_back(std::unique_ptr<Register> reg, bool lost) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(out_.begin(), out_.end(), [&reg](const Out& o) { return o.reg == reg.get(); });
  if (it == out_.end() || !reg) return;
  const Out o = *it;
  out_.erase(it);
  if (lost) {
    // Those opened before this one was found gone went the same way.
    if (o.generation == generation_) ++generation_;
    idle_.clear();
    return;
  }
  if (o.generation == generation_) idle_.push_back({std::move(reg), o.id, o.generation});
}

}  // namespace t726
