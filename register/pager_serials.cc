#include "register/pager_serials.h"

#include <cstdio>
#include <map>

#include "register/register_rows.h"

namespace t726 {
namespace {

// A pager row the register has seen on a chip: any event of it but a write
// that was refused before EWEN and that only meant to give it this serial.
// A row with no event at all (made by hand, or by an import of old rows)
// counts as held.
constexpr const char* kHeld =
    "(NOT EXISTS (SELECT 1 FROM events e WHERE e.serial_before = p.serial OR e.serial_after = p.serial) OR "
    "EXISTS (SELECT 1 FROM events e WHERE e.serial_before = p.serial OR (e.serial_after = p.serial AND "
    "COALESCE(e.write_state, '') <> 'refused')))";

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

std::string SerialText(uint32_t serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%08u", serial);
  return text;
}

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

SqlError FreeSerial(Database& db, const SerialRange& range, std::optional<std::string>& out) {
  out.reset();
  // In windows, lowest first: a range whose start is taken by many pagers
  // is walked without reading them all at once.
  constexpr int kWindow = 4096;
  uint64_t candidate = range.first;
  while (candidate <= range.last) {
    std::vector<SqlRow> rows;
    if (SqlError e = db.run(std::string("SELECT p.serial FROM pagers p WHERE p.serial BETWEEN ? AND ? AND ") + kHeld +
                                " ORDER BY p.serial LIMIT " + std::to_string(kWindow),
                            {SerialText(uint32_t(candidate)), SerialText(range.last)}, &rows))
      return e;
    for (const SqlRow& r : rows) {
      const std::string s = r[0].value_or("");
      if (!EightDigits(s)) continue;
      const uint64_t held = std::stoull(s);
      if (held > candidate) break;
      if (held == candidate) ++candidate;
    }
    // A gap inside the window, or the window was the last one.
    const bool gap = !rows.empty() && EightDigits(rows.back()[0].value_or("")) &&
                     std::stoull(*rows.back()[0]) >= candidate;
    if (gap || rows.size() < size_t(kWindow)) break;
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
  // Each serial's events, oldest first: identities given, verified writes
  // and trusted reads with their images.
  std::vector<SqlRow> rows;
  if (SqlError e = db.run(
          "SELECT id, at, station, command, result, serial_before, serial_after, write_state, image_before, "
          "image_after FROM events WHERE command = 'identity' OR (write_state = 'verified') OR (write_state IS "
          "NULL AND image_after IS NOT NULL) OR (write_state IS NOT NULL AND write_state <> 'refused' AND "
          "image_before IS NOT NULL) ORDER BY id",
          {}, &rows))
    return Failure(reg, e);
  struct Seen {
    int given = 0;                  // chips given it since a write took it away
    std::vector<std::string> gifts;  // their lines
    std::string image;              // what its last verified write or read left
    std::string image_station;
    std::time_t image_at = 0;
    std::vector<std::string> evidence;
  };
  std::map<std::string, Seen> serials;
  for (const SqlRow& r : rows) {
    const std::time_t at = std::time_t(Number(r[1]));
    const std::string station = r[2].value_or(""), command = r[3].value_or(""), text = r[4].value_or("");
    const std::string before = r[5].value_or(""), after = r[6].value_or(""), state = r[7].value_or("");
    const std::string image_before = r[8].value_or(""), image_after = r[9].value_or("");
    if (command == "identity") {
      if (!Known(after)) continue;
      Seen& s = serials[after];
      // A clone says this chip is that pager's: it takes the serial over.
      if (text.rfind("clone", 0) == 0) {
        s.given = 1;
        s.gifts.clear();
      } else {
        ++s.given;
      }
      s.gifts.push_back(LocalTime(at) + " at " + station + ": " + text);
      if (s.given > 1) s.evidence = s.gifts;
      continue;
    }
    // A write found what the pager held before it: compared with what the
    // register last knew of that serial.
    const bool write = !state.empty();
    const std::string& found = write ? image_before : image_after;
    if (Known(before) && !found.empty()) {
      Seen& s = serials[before];
      if (!s.image.empty() && station != s.image_station && DifferentImages(db, found, s.image))
        s.evidence.push_back(LocalTime(at) + " at " + station + ": it held another image than the one left " +
                             LocalTime(s.image_at) + " at " + s.image_station + ", with no write between");
    }
    if (write && state == "verified" && Known(after)) {
      if (Known(before) && before != after) {
        // The chip that held `before` holds another serial now.
        Seen& old = serials[before];
        if (old.given > 0) --old.given;
        old.image.clear();
      }
      Seen& s = serials[after];
      s.image = image_after;
      s.image_station = station;
      s.image_at = at;
    } else if (!write && Known(after)) {
      Seen& s = serials[after];
      s.image = image_after;
      s.image_station = station;
      s.image_at = at;
    }
  }
  for (auto& [serial, s] : serials)
    if (!s.evidence.empty()) out.push_back({serial, s.evidence});
  return result;
}

}  // namespace t726
