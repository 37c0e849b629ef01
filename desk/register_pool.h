// The desk's connections to the register, one per request at a time (an
// SQLite connection and a libpq one each serve one thread). A connection
// is opened read-only when none is free, and dropped when the file under
// its path is no longer the one it opened (removed, replaced by a
// restore). A request that found the register gone drops every connection
// opened before it (after a PostgreSQL restart they all lead to the server
// that went), and asks once more on a new one.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <vector>

#include "register/register.h"

namespace t726 {

class RegisterPool {
 public:
  // `options.read_only` is set here: nothing through the pool can write.
  explicit RegisterPool(RegisterOptions options);

  // A register to ask; null with `outcome` saying why when it cannot be
  // opened (then the request answers 503).
  // `fresh`: newly opened, never one kept.
  std::unique_ptr<Register> take(RegisterOutcome& outcome, bool fresh = false);
  // `lost`: the request found the register gone; the connection is closed,
  // and so are all those opened before it, kept or in use.
  void give_back(std::unique_ptr<Register> reg, bool lost);

  // The SQLite file the register is, or empty for PostgreSQL.
  const std::string& file() const { return file_; }

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
  };
  struct Idle {
    std::unique_ptr<Register> reg;
    Identity id;
    unsigned generation = 0;
  };
  struct Out {
    Register* reg;
    Identity id;
    unsigned generation;
  };
  // The file now under the path; false when there is none.
  bool Current(Identity& id) const;

  RegisterOptions options_;
  std::string file_;
  std::mutex mutex_;
  std::vector<Idle> idle_;
  std::vector<Out> out_;  // taken: the file each was opened on
  unsigned generation_ = 0;  // one more each time the register was found gone
};

}  // namespace t726
