// The register in an SQLite file: WAL, so readers never wait for a writer,
// and one write lock taken up front (BEGIN IMMEDIATE), so two stations'
// transactions queue instead of failing half way.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>

#include "register/database.h"

namespace t726 {
namespace {

SqlError::Kind KindOf(int code) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return SqlError::kBusy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return SqlError::kDamaged;
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_NOMEM:
      return SqlError::kUnavailable;
    default:
      return SqlError::kFailed;
  }
}

// "file:" and the path with the characters a URI reserves escaped.
std::string FileUri(const std::string& path, const std::string& query) {
  std::string out = "file:";
  for (unsigned char c : path) {
    if (c == '?' || c == '#' || c == '%' || c < 0x20 || c >= 0x7F) {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      out += esc;
    } else {
      out += char(c);
    }
  }
  return out + "?" + query;
}

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {
    // The file as it was opened: the one a write must still find at the path.
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
  }
  ~SqliteDatabase() override {
    if (in_transaction_) rollback();
    sqlite3_close_v2(db_);
  }
  Dialect dialect() const override { return Dialect::kSqlite; }

  SqlError run(const std::string& sql, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows) override {
    const char* tail = sql.c_str();
    const char* end = tail + sql.size();
    while (tail < end) {
      sqlite3_stmt* stmt = nullptr;
      int rc = sqlite3_prepare_v2(db_, tail, int(end - tail), &stmt, &tail);
      if (rc != SQLITE_OK) return Error(rc);
      if (stmt == nullptr) break;  // only white space or a comment was left
      SqlError e = Step(stmt, params, rows);
      sqlite3_finalize(stmt);
      if (e) return e;
    }
    return {};
  }

  SqlError each(const std::string& sql, const std::vector<SqlValue>& params,
                const std::function<bool(const SqlRow&)>& row) override {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return Error(rc);
    if (stmt == nullptr) return {};
    SqlError e = Step(stmt, params, nullptr, &row);
    sqlite3_finalize(stmt);
    return e;
  }

  SqlError try_begin_write(bool& taken, std::string& busy) override {
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    taken = rc == SQLITE_OK;
    if (taken) {
      in_transaction_ = true;
      return {};
    }
    if (KindOf(rc) != SqlError::kBusy) return Error(rc);
    busy = sqlite3_errmsg(db_);
    return {};
  }
  // The busy handler has already waited its slice.
  int write_lock_pause_ms() const override { return 5; }

  SqlError commit() override {
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      SqlError e = Error(rc);
      rollback();
      return e;
    }
    in_transaction_ = false;
    return {};
  }

  SqlError still_the_one_opened() override {
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0)
      return {SqlError::kReplaced, "the file was deleted while the program had it open"};
    if (st.st_dev != device_ || st.st_ino != inode_)
      return {SqlError::kReplaced, "another file has taken its place since the program opened it"};
    return {};
  }

  void rollback() override {
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    in_transaction_ = false;
  }

  SqlError load(const std::string& table, const std::vector<std::string>& columns,
                const std::vector<std::vector<SqlValue>>& rows) override {
    std::string sql = "INSERT INTO " + table + " (";
    std::string marks;
    for (size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? ", " : "") + columns[i];
      marks += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + marks + ")";
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return Error(rc);
    SqlError e;
    for (const auto& row : rows) {
      e = Step(stmt, row, nullptr);
      if (e) break;
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return e;
  }

 private:
  SqlError Error(int rc) const {
    const char* text = sqlite3_errmsg(db_);
    // A failed open leaves the message on the code only.
    if (text == nullptr || *text == '\0') text = sqlite3_errstr(rc);
    return {KindOf(rc), text};
  }

  SqlError Step(sqlite3_stmt* stmt, const std::vector<SqlValue>& params, std::vector<SqlRow>* rows,
               const std::function<bool(const SqlRow&)>* each = nullptr) {
    sqlite3_clear_bindings(stmt);
    const int wanted = sqlite3_bind_parameter_count(stmt);
    for (int i = 0; i < wanted && i < int(params.size()); ++i) {
      const SqlValue& v = params[size_t(i)];
      if (v.type == SqlValue::kNumber) {
        sqlite3_bind_int64(stmt, i + 1, v.number);
      } else if (v.type == SqlValue::kText) {
        sqlite3_bind_text(stmt, i + 1, v.text.data(), int(v.text.size()), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(stmt, i + 1);
      }
    }
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) return {};
      if (rc != SQLITE_ROW) {
        SqlError e = Error(rc);
        sqlite3_reset(stmt);
        return e;
      }
      if (rows == nullptr && each == nullptr) continue;
      SqlRow row;
      const int n = sqlite3_column_count(stmt);
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(text, size_t(sqlite3_column_bytes(stmt, c))));
        }
      }
      if (each != nullptr) {
        if (!(*each)(row)) {
          sqlite3_reset(stmt);
          return {};
        }
      } else {
        rows->push_back(std::move(row));
      }
    }
  }

  sqlite3* db_;
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool in_transaction_ = false;
};

// Why SQLite cannot open a file there, when it is the directory: the
// register keeps its journal and index files beside it, so a directory it
// cannot write is as good as none. Empty when the directory is not why.
std::string DirectoryProblem(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return "there is no directory " + dir;
  if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return "the directory " + dir + " cannot be written, and the register keeps its journal beside it";
  return {};
}

// SQLite's words, and the directory's when it is why.
SqlError WithDirectory(SqlError e, const std::string& path) {
  if (e.kind != SqlError::kUnavailable) return e;
  if (std::string why = DirectoryProblem(path); !why.empty()) e.text += ": " + why;
  return e;
}

std::unique_ptr<Database> OpenSqliteAs(const std::string& path, bool create, bool writable, SqlError& error,
                                       bool* missing, bool* opened_read_only) {
  error = {};
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (missing) *missing = !exists;
  if (!exists && !create) {
    error = {SqlError::kUnavailable, "no such file"};
    return nullptr;
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    error = {KindOf(rc), db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 0);
  // Each try for the write lock waits this long inside SQLite; begin_write
  // counts the tries against the caller's limit.
  sqlite3_busy_timeout(db, 200);
  const bool read_only = sqlite3_db_readonly(db, "main") == 1;
  if (opened_read_only) *opened_read_only = read_only;
  if (read_only && writable && opened_read_only == nullptr) {
    error = {SqlError::kUnavailable, sqlite3_errstr(SQLITE_READONLY)};
    sqlite3_close_v2(db);
    return nullptr;
  }
  if (read_only) {
    // A WAL file we may not write cannot even be read the ordinary way (its
    // index file cannot be made): read it as it stands.
    sqlite3_close_v2(db);
    db = nullptr;
    rc = sqlite3_open_v2(FileUri(path, "immutable=1").c_str(), &db,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      error = {SqlError::kUnavailable, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
      sqlite3_close_v2(db);
      return nullptr;
    }
  }
  auto out = std::make_unique<SqliteDatabase>(db, path);
  // WAL lets `who` and `list` read while a station writes; a damaged file
  // says so here, at the first read of its header.
  std::vector<SqlRow> rows;
  if (SqlError e = out->run(read_only ? "PRAGMA schema_version" : "PRAGMA journal_mode=WAL", {}, &rows)) {
    error = e;
    return nullptr;
  }
  return out;
}

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, bool create, bool writable, SqlError& error,
                                     bool* missing, bool* opened_read_only) {
  std::unique_ptr<Database> db = OpenSqliteAs(path, create, writable, error, missing, opened_read_only);
  if (!db) error = WithDirectory(error, path);
  return db;
}

std::unique_ptr<Database> OpenSqliteReadOnly(const std::string& path, SqlError& error) {
  error = {};
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = {SqlError::kUnavailable, "no such file"};
    return nullptr;
  }
  sqlite3* db = nullptr;
  // SQLITE_OPEN_READONLY: the main file is never written through this
  // connection (a WAL register's index file may be made beside it, as for
  // any reader).
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = {SqlError::kUnavailable, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, 200);
  auto out = std::make_unique<SqliteDatabase>(db, path);
  std::vector<SqlRow> rows;
  if (SqlError e = out->run("PRAGMA schema_version", {}, &rows)) {
    error = e;
    return nullptr;
  }
  return out;
}

}  // namespace t726
