// The register on a PostgreSQL server, for benches on several machines.
// The write lock is a transaction-scoped advisory lock: taken by the first
// statement of a write, gone with its COMMIT or ROLLBACK, and with the
// connection of a station that dies holding it.
#include <libpq-fe.h>


#include "register/database.h"
#include "register/secrets.h"

namespace t726 {
namespace {

// The advisory lock every station's write takes ("T726" in ASCII).
constexpr const char* kWriteLock = "SELECT pg_try_advisory_xact_lock(1412641590)";

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// '?' as $1, $2, ...: the register's statements hold no '?' in literals.
std::string Numbered(const std::string& sql) {
  std::string out;
  int n = 0;
  for (char c : sql) {
    if (c == '?') {
      out += '$' + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

// A statement's parameters as libpq takes them: text, or null for NULL.
struct Parameters {
  std::vector<std::string> text;
  std::vector<const char*> values;
  explicit Parameters(const std::vector<SqlValue>& params) : text(params.size()), values(params.size()) {
    for (size_t i = 0; i < params.size(); ++i) {
      if (params[i].type == SqlValue::kNumber) {
        text[i] = std::to_string(params[i].number);
        values[i] = text[i].c_str();
      } else if (params[i].type == SqlValue::kText) {
        values[i] = params[i].text.c_str();
      }
    }
  }
};

SqlRow RowOf(const PGresult* res, int r) {
  const int cols = PQnfields(res);
  SqlRow row;
  row.reserve(size_t(cols));
  for (int c = 0; c < cols; ++c) {
    if (PQgetisnull(res, r, c)) {
      row.emplace_back();
    } else {
      row.emplace_back(std::string(PQgetvalue(res, r, c), size_t(PQgetlength(res, r, c))));
    }
  }
  return row;
}

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(PGconn* conn, std::vector<std::string> secrets) : conn_(conn), secrets_(std::move(secrets)) {
    system_id_ = SystemIdentifier();
  }
  ~PostgresDatabase() override { PQfinish(conn_); }
  Dialect dialect() const override { return Dialect::kPostgres; }

  SqlError run(const std::string& sql, const std::vector<SqlValue>& params = {},
               std::vector<SqlRow>* rows = nullptr) override {
    PGresult* res = nullptr;
    if (params.empty() && rows == nullptr) {
      res = PQexec(conn_, sql.c_str());
    } else {
      const Parameters p(params);
      res = PQexecParams(conn_, Numbered(sql).c_str(), int(params.size()), nullptr, p.values.data(), nullptr,
                         nullptr, 0);
    }
    SqlError e = Check(res);
    if (!e && rows != nullptr && PQresultStatus(res) == PGRES_TUPLES_OK) {
      const int n = PQntuples(res);
      rows->reserve(rows->size() + size_t(n));
      for (int r = 0; r < n; ++r) rows->push_back(RowOf(res, r));
    }
    PQclear(res);
    return e;
  }

  // libpq's single-row mode: the server sends the whole result, the client
  // holds one row of it at a time.
  SqlError each(const std::string& sql, const std::vector<SqlValue>& params,
                const std::function<bool(const SqlRow&)>& row) override {
    const Parameters p(params);
    if (!PQsendQueryParams(conn_, Numbered(sql).c_str(), int(params.size()), nullptr, p.values.data(), nullptr,
                           nullptr, 0))
      return Check(nullptr);
    PQsetSingleRowMode(conn_);
    SqlError e;
    bool stopped = false;
    while (PGresult* res = PQgetResult(conn_)) {
      const ExecStatusType st = PQresultStatus(res);
      if (st == PGRES_SINGLE_TUPLE) {
        if (!stopped && !e && !row(RowOf(res, 0))) {
          stopped = true;
          // The rest need not come over the wire.
          if (PGcancel* cancel = PQgetCancel(conn_)) {
            char why[256];
            PQcancel(cancel, why, sizeof why);
            PQfreeCancel(cancel);
          }
        }
      } else if (!stopped && !e) {
        e = Check(res);
      }
      PQclear(res);
    }
    return e;
  }

  // The lock is the transaction's: a try that does not get it ends its
  // transaction, so none stays open while waiting.
  SqlError try_begin_write(bool& taken, std::string& busy) override {
    taken = false;
    if (SqlError e = run("BEGIN")) return e;
    std::vector<SqlRow> rows;
    if (SqlError e = run(kWriteLock, {}, &rows)) {
      rollback();
      return e;
    }
    taken = !rows.empty() && rows[0][0] == "t";
    if (taken) return {};
    rollback();
    busy = "another station holds the register's write lock";
    return {};
  }
  int write_lock_pause_ms() const override { return 20; }

  SqlError commit() override {
    SqlError e = run("COMMIT");
    if (e) rollback();
    return e;
  }
  void rollback() override { PQclear(PQexec(conn_, "ROLLBACK")); }

  // The cluster's system identifier, made by initdb: a server restored or
  // replaced under the same address has another.
  SqlError still_the_one_opened() override {
    const std::string now = SystemIdentifier();
    if (now.empty() || system_id_.empty() || now == system_id_) return {};
    return {SqlError::kReplaced, "the server is another database cluster (system identifier " + now + ", not " +
                                     system_id_ + ") than the one the program opened"};
  }

  SqlError load(const std::string& table, const std::vector<std::string>& columns,
                const std::vector<std::vector<SqlValue>>& rows) override {
    std::string sql = "COPY " + table + " (";
    for (size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
    sql += ") FROM STDIN";
    PGresult* res = PQexec(conn_, sql.c_str());
    if (PQresultStatus(res) != PGRES_COPY_IN) return Check(res, true);
    PQclear(res);
    std::string buffer;
    for (const auto& row : rows) {
      for (size_t i = 0; i < row.size(); ++i) {
        if (i) buffer += '\t';
        if (row[i].type == SqlValue::kNumber) {
          buffer += std::to_string(row[i].number);
        } else if (row[i].type == SqlValue::kText) {
          for (char c : row[i].text) {
            if (c == '\\' || c == '\t' || c == '\n' || c == '\r') buffer += '\\';
            buffer += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : c;
          }
        } else {
          buffer += "\\N";
        }
      }
      buffer += '\n';
      if (buffer.size() > (1 << 20)) {
        PQputCopyData(conn_, buffer.data(), int(buffer.size()));
        buffer.clear();
      }
    }
    if (!buffer.empty()) PQputCopyData(conn_, buffer.data(), int(buffer.size()));
    PQputCopyEnd(conn_, nullptr);
    SqlError e;
    while ((res = PQgetResult(conn_)) != nullptr) {
      if (!e) e = Check(res, false);
      PQclear(res);
    }
    return e;
  }

 private:
  std::string SystemIdentifier() {
    std::vector<SqlRow> rows;
    if (run("SELECT system_identifier::text FROM pg_control_system()", {}, &rows) || rows.empty() || !rows[0][0])
      return {};
    return *rows[0][0];
  }

  SqlError Check(PGresult* res, bool clear = false) {
    SqlError e;
    const ExecStatusType st = PQresultStatus(res);
    if (res == nullptr || (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && st != PGRES_COPY_IN)) {
      const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
      const std::string code = state ? state : "";
      std::string text = Trimmed(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_));
      if (text.empty()) text = Trimmed(PQerrorMessage(conn_));
      if (text.rfind("ERROR:  ", 0) == 0) text = text.substr(8);
      text = MaskSecrets(text, secrets_);
      if (PQstatus(conn_) != CONNECTION_OK || code.rfind("08", 0) == 0 || code == "53100" || code == "25006" ||
          code.rfind("28", 0) == 0) {
        e = {SqlError::kUnavailable, text};
      } else if (code == "XX001" || code == "XX002") {
        e = {SqlError::kDamaged, text};
      } else if (code == "55P03" || code == "40001" || code == "40P01") {
        e = {SqlError::kBusy, text};
      } else {
        e = {SqlError::kFailed, text};
      }
    }
    if (clear) PQclear(res);
    return e;
  }

  PGconn* conn_;
  std::vector<std::string> secrets_;  // never in an error's text
  std::string system_id_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& uri, SqlError& error, bool read_only) {
  error = {};
  std::vector<std::string> secrets = ConnectionSecrets(uri);
  PGconn* conn = PQconnectdb(uri.c_str());
  // The password libpq settled on, from wherever it came (a service file,
  // the password file).
  if (const char* pass = conn ? PQpass(conn) : nullptr; pass != nullptr && *pass != '\0') secrets.emplace_back(pass);
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
    error = {SqlError::kUnavailable,
             MaskSecrets(Trimmed(conn ? PQerrorMessage(conn) : "out of memory"), secrets)};
    PQfinish(conn);
    return nullptr;
  }
  // The register's notices (an index that exists already) are not the user's.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  auto db = std::make_unique<PostgresDatabase>(conn, std::move(secrets));
  if (read_only) {
    if (SqlError e = db->run("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")) {
      error = e;
      return nullptr;
    }
  }
  return db;
}

}  // namespace t726
