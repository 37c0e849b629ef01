// The register's tables and their version. Each step of kMigrations takes
// a register one version forward; a new register runs them all, an older
// one the rest, in one transaction either way.
#pragma once

#include <string>

#include "register/database.h"

namespace t726 {

inline constexpr int kSchemaVersion = 9;

struct SchemaCheck {
  SqlError error;
  int found = 0;      // the version the register had (0: a new, empty one)
  bool newer = false; // found > kSchemaVersion: left alone
  bool foreign = false;  // tables, but not a register's
};

// Brings the register to kSchemaVersion (taking the write lock only when
// something is to be done).
SchemaCheck EnsureSchema(Database& db, int wait_ms, const std::function<void(int)>& progress);

// What the register holds, changing nothing: for a reader that may not
// migrate (the desk). A register older than kSchemaVersion has `found`
// below it.
SchemaCheck ReadSchema(Database& db);

}  // namespace t726
