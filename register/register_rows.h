// What the register's calls share: its failures as outcomes, the write
// transaction, and the rows every write touches (images, a pager seen, its
// capcodes).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "image/image.h"
#include "platform/local_time.h"
#include "register/database.h"
#include "register/register.h"

namespace t726 {

struct PagerSummary;  // register/queries.h

int64_t Number(const std::optional<std::string>& text);
SqlValue OrNull(const std::string& s);
PagerState PagerStateFromText(const std::string& text);

RegisterOutcome Failure(const Register& reg, const SqlError& e);
// The outcome of a question answered, and of one asked with no register open.
RegisterOutcome Ok(const Register& reg);
RegisterOutcome NoRegister(const Register& reg);

// A write transaction that rolls back unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(Register& reg);
  ~WriteTransaction() {
    if (open_) reg_.db->rollback();
  }
  const SqlError& error() const { return error_; }
  // What is kept of the serials this transaction's events name is brought
  // up to date first, inside it.
  SqlError commit();

 private:
  Register& reg_;
  SqlError error_;
  bool open_ = false;
};

// The image under its hash, once.
SqlError StoreImage(Database& db, const Image& image, std::string& hash);
// The pager's row, made when it is new; last seen now, here.
SqlError TouchPager(Register& reg, const std::string& serial, int64_t event, std::time_t now);
// The pager's capcodes slot by slot; a slot `left` (0-based) holds nothing
// of the pager's own in the register.
SqlError SetCapcodes(Database& db, const std::string& serial, const Capcodes& capcodes,
                     const std::vector<bool>& left = {});
// The state the pager had before the write that ends now without making
// it this write's (refused, or the pager answers with another serial).
SqlError RestorePriorState(Database& db, const std::string& serial);
// A pager's row of `pagers p` joined with its holder `h`, as PagerRecordFromRow
// reads it into a record; SummaryColumns() add its last event `e`, for
// SummaryFromRow. Every listing and look-up reads a pager this one way.
inline constexpr const char* kPagerColumns =
    "p.serial, p.first_seen, p.last_seen, p.station, p.frequency, p.state, p.state_at, p.state_station, h.name, "
    "h.unit, p.service_state, p.service_note, p.service_at, p.service_station";
std::string SummaryColumns();
// How many columns SummaryColumns() names: a query's own come after them.
inline constexpr size_t kSummaryColumnCount = 17;
void PagerRecordFromRow(const SqlRow& row, PagerRecord& out);
void SummaryFromRow(const SqlRow& row, PagerSummary& out);
// An event from a row whose first nine columns are the events table's id,
// at, station, command, result, exit_status, serial_before, serial_after
// and write_state; the images before and after follow when the row has them.
struct HistoryEvent;
HistoryEvent EventFromRow(const SqlRow& r);
// An event in the pager's history that is no command on the pager (its
// holder, state, a capcode released): exit status 0, now, here.
SqlError AddPagerEvent(Register& reg, const std::string& serial, const std::string& command,
                       const std::string& result);
// A name or note inside an event's result: "\"Ward 7\"", its quotes and
// backslashes escaped.
std::string EventQuoted(const std::string& text);
// The pager's individual capcodes quarantined as `state` (lost, broken,
// retired) leaves them.
SqlError QuarantinePager(Register& reg, const std::string& serial, ServiceState state);

}  // namespace t726
