// Registers for the tests on both databases: an SQLite file in a temporary
// directory, or a fresh database on the test run's own PostgreSQL server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "image/default_image.h"
#include "image/layout.h"
#include "image/settings_rows.h"
#include "image/settings_table.h"
#include "register/register.h"
#include "tests/postgres_server.h"
#include "tests/temp_dir.h"

namespace t726 {

// The default image as pager `serial` holding `capcode1`.
inline Image PagerImage(const std::string& serial, uint32_t capcode1) {
  Image image = DefaultImage();
  const Setting& s = SettingNamed("serial_number");
  for (int k = 0; k < s.digits; ++k) {
    const DigitPlace p = DigitAt(s, k);
    image.data[size_t(p.byte)] =
        int16_t((image.data[size_t(p.byte)] & ~(0xF << p.shift)) | ((serial[size_t(k)] - '0') << p.shift));
  }
  StoreAddress(image.data, SettingNamed("capcode1").slot, capcode1);
  return image;
}

enum class Backend { kSqlite, kPostgres };
inline std::string BackendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

// A fresh register location for the test: the file, or the URI.
class RegisterRig : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kSqlite) {
      location_ = dir_ / "register.db";
      return;
    }
    std::string why;
    server_ = PostgresServer::Get(&why);
    if (server_ == nullptr) GTEST_SKIP() << why;
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string db = "t726";
    for (char c : name) db += std::isalnum(static_cast<unsigned char>(c)) ? char(std::tolower(c)) : '_';
    location_ = server_->FreshDatabase(db.substr(0, 60));
  }

  RegisterOptions Options(const std::string& station = "bench1") const {
    RegisterOptions o;
    o.location = location_;
    o.create = true;
    o.station = station;
    o.busy_wait_ms = 3000;
    return o;
  }
  // The register, opened; fails the test when it does not open.
  Register Open(const std::string& station = "bench1") {
    Register reg;
    RegisterOutcome out = OpenRegister(Options(station), reg);
    EXPECT_TRUE(out.ok()) << RegisterOutcomeText(out);
    return reg;
  }

  TempDir dir_;
  std::string location_;
  PostgresServer* server_ = nullptr;
};

// One whole write: begun, then finished as `ending`.
inline RegisterOutcome WritePager(Register& reg, const std::string& serial, uint32_t capcode1,
                                  std::vector<CapcodeRange> ranges = {}, WriteEnding ending = WriteEnding::kVerified,
                                  WriteTicket* ticket_out = nullptr, bool reassign = false) {
  WriteStart start;
  start.serial_before = serial;
  start.serial_written = serial;
  start.image = PagerImage(serial, capcode1);
  start.ranges = std::move(ranges);
  start.reassign = reassign;
  WriteTicket ticket;
  RegisterOutcome out = BeginWrite(reg, start, ticket);
  if (ticket_out) *ticket_out = ticket;
  if (!out.ok()) return out;
  Image written = start.image;
  StoreAddress(written.data, SettingNamed("capcode1").slot, ticket.capcodes[0]);
  WriteFinish finish;
  finish.ending = ending;
  finish.result = ending == WriteEnding::kVerified ? "ok" : "cut off";
  finish.serial_after = serial;
  // The pager held what the register last knew of it.
  PagerRecord known;
  finish.before = PagerImage(serial, FindPager(reg, serial, known).ok() ? known.capcodes[0] : 0);
  finish.written = written;
  return FinishWrite(reg, ticket, finish);
}

}  // namespace t726
