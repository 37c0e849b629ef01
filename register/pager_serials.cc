#include "register/pager_serials.h"

#include <map>

#include "register/register_rows.h"

namespace t726 {
namespace {

// A pager row the register has seen on a chip: any event of it but a write
// that was refused before EWEN and only meant to give it this serial (a
// refusal may also have put "unknown" in place of the serial it meant).
constexpr const char* kHeld =
    "EXISTS (SELECT 1 FROM events e WHERE e.serial_before = p.serial OR (e.serial_after = p.serial AND "
    "COALESCE(e.write_state, '') <> 'refused'))";

bool EightDigits(const std::string& s) {
  if (s.size() != 8) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Two stored images that differ in bytes 0-254 (byte 255 is the pager's
// own: it may change it).
bool DifferentImages(Database& db, const std::string& a, const std::string& b) {
  if (a == b) return false;
  std::vector<SqlRow> rows;
  if (db.run("SELECT hash, bytes FROM images WHERE hash IN (?, ?)", {a, b}, &rows) || rows.size() != 2) return true;
  const std::string x = rows[0][1].value_or(""), y = rows[1][1].value_or("");
  return x.size() < 510 || y.size() < 510 || x.compare(0, 510, y, 0, 510) != 0;
}

}  // namespace

std::string SerialText(uint32_t serial) { return BoundedNumberText(serial, kSerialBounds); }

SqlError SerialHolder(Database& db, const std::string& serial, std::optional<SerialHeld>& out) {
  out.reset();
  std::vector<SqlRow> rows;
  if (SqlError e = db.run(std::string("SELECT p.serial, p.last_seen, p.station, p.state FROM pagers p WHERE "
                                      "p.serial = ? AND ") +
                              kHeld,
                          {serial}, &rows))
    return e;
  if (rows.empty()) return {};
  out = SerialHeld{rows[0][0].value_or(""), std::time_t(Number(rows[0][1])), rows[0][2].value_or(""),
                   rows[0][3].value_or("")};
  return {};
}

SqlError FreeSerial(Database& db, const NumberRange& range, std::optional<std::string>& out) {
  out.reset();
  // In windows, lowest first: a range whose start many pagers hold is
  // walked without reading them all at once.
  constexpr size_t kWindow = 4096;
  const uint64_t step = range.step == 0 ? 1 : range.step;
  uint64_t candidate = range.first;
  while (candidate <= range.last) {
    std::vector<SqlRow> rows;
    if (SqlError e = db.run(std::string("SELECT p.serial FROM pagers p WHERE p.serial BETWEEN ? AND ? AND ") + kHeld +
                                " ORDER BY p.serial LIMIT " + std::to_string(kWindow),
                            {SerialText(uint32_t(candidate)), SerialText(range.last)}, &rows))
      return e;
    bool found = false;
    for (const SqlRow& r : rows) {
      const std::string s = r[0].value_or("");
      if (!EightDigits(s)) continue;
      const uint64_t held = std::stoull(s);
      if (held < candidate) continue;
      if (held > candidate) {
        found = true;
        break;
      }
      candidate += step;
      if (candidate > range.last) break;
    }
    if (found || rows.size() < kWindow) break;
  }
  if (candidate <= range.last) out = SerialText(uint32_t(candidate));
  return {};
}

RegisterOutcome DuplicateSerials(Register& reg, std::vector<DuplicateSerial>& out) {
  out.clear();
  RegisterOutcome result;
  result.location = reg.location;
  if (!reg.open()) return result;
  Database& db = *reg.db;
  struct Seen {
    std::vector<std::string> chips;  // the writes that gave a chip this serial
    std::string image;               // what its last verified write or read left
    std::string image_station;
    std::time_t image_at = 0;
    std::vector<std::string> evidence;
  };
  std::map<std::string, Seen> serials;
  // Oldest first, a window at a time: verified writes with the serial the
  // chip held before (bytes 104-107 of the image read first), trusted
  // reads, writes that found an image, and the identity events.
  constexpr int kWindow = 4096;
  for (int64_t last_id = 0;;) {
    std::vector<SqlRow> rows;
    if (SqlError e = db.run(
            "SELECT e.id, e.at, e.station, e.command, e.result, e.serial_before, e.serial_after, e.write_state, "
            "e.image_before, e.image_after, SUBSTR(b.bytes, 209, 8) FROM events e LEFT JOIN images b ON b.hash = "
            "e.image_before WHERE e.id > ? AND (e.command = 'identity' OR e.write_state = 'verified' OR "
            "(e.write_state IS NULL AND e.image_after IS NOT NULL) OR (e.write_state IS NOT NULL AND e.write_state "
            "<> 'refused' AND e.image_before IS NOT NULL)) ORDER BY e.id LIMIT " + std::to_string(kWindow),
            {last_id}, &rows))
      return Failure(reg, e);
    for (const SqlRow& row : rows) {
      last_id = Number(row[0]);
      const SqlRow r(row.begin() + 1, row.end());
      const std::time_t at = std::time_t(Number(r[0]));
      const std::string station = r[1].value_or(""), command = r[2].value_or(""), text = r[3].value_or("");
      const std::string before = r[4].value_or(""), after = r[5].value_or(""), state = r[6].value_or("");
      const std::string image_before = r[7].value_or(""), image_after = r[8].value_or("");
      const std::string where = LocalTime(at) + " at " + station;
      if (command == "identity") {
        // A clone says this chip is that pager's (a new chip in its case): it
        // takes the serial over from the chips before it.
        if (text.rfind("clone", 0) == 0 && Known(after)) {
          Seen& s = serials[after];
          if (!s.chips.empty()) s.chips.erase(s.chips.begin(), s.chips.end() - 1);
        }
        continue;
      }
      const bool write = !state.empty();
      // A write or read that found another image than the serial's last one,
      // at another station, with no write between: a second chip.
      const std::string& found = write ? image_before : image_after;
      const std::string held_as = write ? before : after;
      if (Known(held_as) && !found.empty()) {
        Seen& s = serials[held_as];
        if (!s.image.empty() && station != s.image_station && DifferentImages(db, found, s.image))
          s.evidence.push_back(where + ": it held another image than the one left " + LocalTime(s.image_at) + " at " +
                               s.image_station + ", with no write between");
      }
      if (!Known(after)) continue;
      if (write && state == "verified") {
        // The serial the chip's own bytes spelt before the write.
        const std::string t = r[9].value_or("");
        const std::string held = t.size() == 8 ? t.substr(6, 2) + t.substr(4, 2) + t.substr(2, 2) + t.substr(0, 2) : "";
        // No image read first (an imported row without its backup): untold.
        if (!t.empty() && held != after) {
          Seen& s = serials[after];
          s.chips.push_back(where + ": given to a chip that held " +
                            (EightDigits(held) ? "serial " + held : std::string("no serial")));
          // That chip's old serial is on one chip fewer.
          if (EightDigits(held)) {
            Seen& old = serials[held];
            if (!old.chips.empty()) old.chips.pop_back();
            old.image.clear();
          }
        }
      }
      if (write && state != "verified") continue;
      Seen& s = serials[after];
      s.image = image_after;
      s.image_station = station;
      s.image_at = at;
    }
    if (rows.size() < size_t(kWindow)) break;
  }
  for (auto& [serial, s] : serials) {
    std::vector<std::string> evidence = s.chips.size() > 1 ? s.chips : std::vector<std::string>();
    evidence.insert(evidence.end(), s.evidence.begin(), s.evidence.end());
    if (!evidence.empty()) out.push_back({serial, evidence});
  }
  return result;
}

}  // namespace t726
