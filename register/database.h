// The one seam between the register and its database: statements with '?'
// parameters, rows back as text. SQLite and PostgreSQL each implement it
// over their own C library; nothing above this file knows which it has.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace t726 {

// A statement's parameter: NULL, a number or a text.
struct SqlValue {
  enum Type { kNull, kNumber, kText } type = kNull;
  int64_t number = 0;
  std::string text;
  SqlValue() = default;
  SqlValue(int64_t n) : type(kNumber), number(n) {}  // NOLINT: a parameter list reads as values
  SqlValue(std::string s) : type(kText), text(std::move(s)) {}
  SqlValue(const char* s) : type(kText), text(s) {}
};
using SqlRow = std::vector<std::optional<std::string>>;                // nullopt: NULL

// What went wrong, in the library's own words.
struct SqlError {
  enum Kind {
    kNone,
    kBusy,         // another connection holds the lock
    kUnavailable,  // cannot open or connect, login refused, read-only, full
    kDamaged,      // the file or the database's pages are damaged
    kReplaced,     // the register at the location is no longer the one opened
    kFailed,       // anything else a statement met
  } kind = kNone;
  std::string text;
  explicit operator bool() const { return kind != kNone; }
};

class Database {
 public:
  enum class Dialect { kSqlite, kPostgres };
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;

  // Runs one statement (several, separated by ';', when `params` is empty
  // and `rows` null). Rows, when asked, are appended.
  virtual SqlError run(const std::string& sql, const std::vector<SqlValue>& params = {},
                       std::vector<SqlRow>* rows = nullptr) = 0;
  // Runs one query and hands `row` each row as it comes, holding no more
  // than one in memory, so a listing of any size costs the same; `row`
  // returns false to stop early (the rest is not read).
  virtual SqlError each(const std::string& sql, const std::vector<SqlValue>& params,
                        const std::function<bool(const SqlRow&)>& row) = 0;
  // Opens a transaction that will write, taking the register's one write
  // lock first: waits up to `wait_ms`, telling `progress` about once a
  // second, then kBusy. Reads outside such a transaction see the last
  // committed state. The same wait for both databases, over their tries.
  SqlError begin_write(int wait_ms, const std::function<void(int waited_ms)>& progress);
  virtual SqlError commit() = 0;
  // kReplaced when what the location names now is not the database this
  // connection writes (a file deleted or replaced since it was opened: its
  // writes would go where nobody reads them; another PostgreSQL cluster).
  virtual SqlError still_the_one_opened() = 0;
  virtual void rollback() = 0;
  // Bulk loading for a fresh register (import, the benchmark): the rows go
  // in the fastest way the database has (one prepared statement, COPY).
  virtual SqlError load(const std::string& table, const std::vector<std::string>& columns,
                        const std::vector<std::vector<SqlValue>>& rows) = 0;

 protected:
  // One try for the write lock, never waiting past the library's own short
  // wait: a write transaction that holds it (`taken`), or, while another
  // connection holds it, no transaction and `busy` in the library's words.
  virtual SqlError try_begin_write(bool& taken, std::string& busy) = 0;
  // The pause between two tries, so a lock refused at once is not spun on.
  virtual int write_lock_pause_ms() const = 0;
};

// An SQLite file (WAL, a busy timeout). `create`: make it when missing;
// otherwise a missing file is kUnavailable with *missing set. `writable`:
// a file that can only be read is refused at once, unless `read_only` is
// given: then it is opened for reading and *read_only set.
std::unique_ptr<Database> OpenSqlite(const std::string& path, bool create, bool writable, SqlError& error,
                                     bool* missing = nullptr, bool* read_only = nullptr);
// The same file opened for reading only (the desk): no statement through
// it can change the file, and a station's writes are seen as they commit.
std::unique_ptr<Database> OpenSqliteReadOnly(const std::string& path, SqlError& error);
// A libpq connection URI ("postgresql://user@host/db"). `read_only`: every
// transaction of the session is read-only, so the server refuses any change.
std::unique_ptr<Database> OpenPostgres(const std::string& uri, SqlError& error, bool read_only = false);

}  // namespace t726
