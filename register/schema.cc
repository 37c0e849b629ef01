#include "register/schema.h"

#include <array>

#include "register/pager_serials.h"

namespace t726 {
namespace {

// {ID} is the dialect's auto-numbered key. Times are seconds since the
// epoch; images are 512 hex digits under their SHA-256.
constexpr std::array<const char*, kSchemaVersion> kMigrations = {
    // 0 -> 1: the first register.
    "CREATE TABLE register_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "INSERT INTO register_meta (name, value) VALUES ('schema_version', '0');"
    "CREATE TABLE config (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE pagers (serial TEXT PRIMARY KEY, first_seen BIGINT NOT NULL, last_seen BIGINT NOT NULL,"
    " station TEXT NOT NULL, frequency TEXT NOT NULL DEFAULT '', state TEXT NOT NULL DEFAULT 'seen',"
    " state_at BIGINT NOT NULL DEFAULT 0, state_station TEXT NOT NULL DEFAULT '', write_event BIGINT,"
    " prior_state TEXT, prior_state_at BIGINT, prior_state_station TEXT, last_event BIGINT);"
    "CREATE INDEX pagers_by_state ON pagers (state);"
    "CREATE TABLE capcodes (serial TEXT NOT NULL, slot INTEGER NOT NULL, capcode BIGINT NOT NULL,"
    " PRIMARY KEY (serial, slot));"
    "CREATE INDEX capcodes_by_capcode ON capcodes (capcode, serial, slot);"
    "CREATE TABLE images (hash TEXT PRIMARY KEY, bytes TEXT NOT NULL);"
    "CREATE TABLE events (id {ID}, at BIGINT NOT NULL, station TEXT NOT NULL, command TEXT NOT NULL,"
    " result TEXT NOT NULL, exit_status INTEGER NOT NULL, serial_before TEXT NOT NULL,"
    " serial_after TEXT NOT NULL, image_before TEXT, image_after TEXT, write_state TEXT);"
    "CREATE INDEX events_by_serial_before ON events (serial_before);"
    "CREATE INDEX events_by_serial_after ON events (serial_after);"
    "CREATE TABLE reservations (capcode BIGINT PRIMARY KEY, slot INTEGER NOT NULL, serial TEXT NOT NULL,"
    " event BIGINT NOT NULL, station TEXT NOT NULL, at BIGINT NOT NULL, taken_from TEXT);"
    "CREATE INDEX reservations_by_serial ON reservations (serial);",
    // 1 -> 2: capcodes taken over by --reassign are remembered on the pager
    // that lost them.
    "CREATE TABLE lost_capcodes (serial TEXT NOT NULL, slot INTEGER NOT NULL, capcode BIGINT NOT NULL,"
    " taken_by TEXT NOT NULL, at BIGINT NOT NULL);"
    "CREATE INDEX lost_capcodes_by_serial ON lost_capcodes (serial);",
    // 2 -> 3: the fleet as its operator sees it.
    // A pager's place in the fleet: NULL until it is first written here
    // verified ('in-service' then), or 'spare', 'lost', 'broken', 'retired'.
    "ALTER TABLE pagers ADD COLUMN service_state TEXT;"
    "ALTER TABLE pagers ADD COLUMN service_note TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE pagers ADD COLUMN service_at BIGINT NOT NULL DEFAULT 0;"
    "ALTER TABLE pagers ADD COLUMN service_station TEXT NOT NULL DEFAULT '';"
    "UPDATE pagers SET service_state = 'in-service', service_at = state_at, service_station = state_station"
    " WHERE state = 'verified';"
    // Who carries a pager (a person or a role) and their unit; a pager
    // without a row has no holder.
    "CREATE TABLE holders (serial TEXT PRIMARY KEY, name TEXT NOT NULL, unit TEXT NOT NULL DEFAULT '',"
    " since BIGINT NOT NULL, station TEXT NOT NULL);"
    "CREATE INDEX holders_by_unit ON holders (unit, name);"
    // Group capcodes by name; every name a group has had, the current one
    // with renamed_at NULL.
    "CREATE TABLE capcode_groups (capcode BIGINT PRIMARY KEY, name TEXT NOT NULL UNIQUE, named_at BIGINT NOT NULL,"
    " station TEXT NOT NULL);"
    "CREATE TABLE capcode_group_names (capcode BIGINT NOT NULL, name TEXT NOT NULL, named_at BIGINT NOT NULL,"
    " renamed_at BIGINT, station TEXT NOT NULL);"
    "CREATE INDEX capcode_group_names_by_capcode ON capcode_group_names (capcode, named_at);"
    // Individual capcodes of a lost, broken or retired pager: handed out to
    // no other pager until released.
    "CREATE TABLE quarantined_capcodes (capcode BIGINT PRIMARY KEY, slot INTEGER NOT NULL, serial TEXT NOT NULL,"
    " pager_state TEXT NOT NULL, since BIGINT NOT NULL, station TEXT NOT NULL);"
    "CREATE INDEX quarantined_capcodes_by_serial ON quarantined_capcodes (serial);"
    // The capcode plan, one row per pager slot in the order of its file;
    // serial '' for a holder whose pager is not yet assigned.
    "CREATE TABLE capcode_plan (line INTEGER PRIMARY KEY, serial TEXT NOT NULL DEFAULT '',"
    " holder TEXT NOT NULL DEFAULT '', unit TEXT NOT NULL DEFAULT '', slot INTEGER NOT NULL,"
    " capcode BIGINT NOT NULL, group_name TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX capcode_plan_by_serial ON capcode_plan (serial, slot);"
    "CREATE INDEX capcode_plan_by_capcode ON capcode_plan (capcode);"
    // Campaigns: what each changes (kind 'replace': what = old capcode,
    // value = new; 'set': what = setting, value; 'plan': what = the file),
    // and the pagers it concerns, fixed when it is made. counts = 0 for a
    // pager lost, broken or retired then: listed, not counted. target: one
    // "setting=value" line per setting the pager must end with; status
    // 'to do', 'done' or 'failed'; writing_station: the station writing
    // it now, so no other one takes it.
    "CREATE TABLE campaigns (id {ID}, name TEXT NOT NULL UNIQUE, made_at BIGINT NOT NULL, station TEXT NOT NULL,"
    " closed_at BIGINT, closed_station TEXT);"
    "CREATE TABLE campaign_changes (campaign BIGINT NOT NULL, seq INTEGER NOT NULL, kind TEXT NOT NULL,"
    " what TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (campaign, seq));"
    "CREATE TABLE campaign_pagers (campaign BIGINT NOT NULL, serial TEXT NOT NULL, counts INTEGER NOT NULL,"
    " pager_state TEXT NOT NULL DEFAULT '', target TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'to do',"
    " result TEXT NOT NULL DEFAULT '', event BIGINT, at BIGINT, station TEXT, writing_station TEXT,"
    " writing_since BIGINT, PRIMARY KEY (campaign, serial));"
    "CREATE INDEX campaign_pagers_by_serial ON campaign_pagers (serial);",
    // 3 -> 4: where each range's hand-out may start. Every capcode of a
    // range below its mark was taken when the mark was set; one let go
    // since (a row of the tables that take capcodes deleted, or its
    // capcode changed) is kept as a hole of every range it is below the
    // mark of, so the lowest free capcode is never passed over and a long
    // taken start is walked once.
    "CREATE TABLE range_marks (first BIGINT NOT NULL, last BIGINT NOT NULL, step BIGINT NOT NULL,"
    " mark BIGINT NOT NULL, PRIMARY KEY (first, last, step));"
    "CREATE TABLE range_holes (first BIGINT NOT NULL, last BIGINT NOT NULL, step BIGINT NOT NULL,"
    " capcode BIGINT NOT NULL, PRIMARY KEY (first, last, step, capcode));"
    "{FREED capcodes}{FREED reservations}{FREED quarantined_capcodes}{FREED capcode_plan}",
    // 4 -> 5: what the desk asks of a big fleet at once: the pagers in the
    // order of a column a page at a time, each station's events (the last,
    // today's, its writes by how they ended), a slot's capcodes in order
    // (those held twice).
    "DROP INDEX pagers_by_state;"
    "CREATE INDEX pagers_by_state ON pagers (state, serial);"
    "CREATE INDEX pagers_by_last_seen ON pagers (last_seen, serial);"
    "CREATE INDEX pagers_by_station ON pagers (station, serial);"
    "CREATE INDEX events_by_station ON events (station, at, id);"
    "CREATE INDEX events_by_station_write ON events (station, write_state);"
    "CREATE INDEX capcodes_by_slot ON capcodes (slot, capcode, serial);",
    // 5 -> 6: the serials seen on two chips, kept, so the question reads a
    // few rows instead of every event. duplicate_serials holds each such
    // serial's lines (a chip given it: held, the serial the chip spelt
    // before, '' none; another image found: left_at and left_station, where
    // the one it should hold was left). Triggers on events put the serials
    // an event names (and the one its chip spelt, in chip_serials when the
    // event names neither) in duplicate_serials_due; each write transaction
    // works those out again before it commits. Filled here from the events
    // already there.
    "CREATE TABLE duplicate_serials (serial TEXT NOT NULL, line INTEGER NOT NULL, at BIGINT NOT NULL,"
    " station TEXT NOT NULL, held TEXT, left_at BIGINT, left_station TEXT, PRIMARY KEY (serial, line));"
    "CREATE TABLE duplicate_serials_due (serial TEXT PRIMARY KEY);"
    "CREATE TABLE chip_serials (event BIGINT PRIMARY KEY, serial TEXT NOT NULL);"
    "CREATE INDEX chip_serials_by_serial ON chip_serials (serial, event);"
    "INSERT INTO chip_serials (event, serial) {CHIP SERIALS OF events};"
    "INSERT INTO duplicate_serials_due (serial) SELECT s FROM (SELECT serial_before AS s FROM events UNION SELECT"
    " serial_after FROM events UNION SELECT serial FROM chip_serials) x WHERE s NOT IN ('', 'unknown');"
    "{DUE TRIGGERS}",
    // 6 -> 7: what the capcode questions of a big fleet read instead of
    // every capcode. taken_capcodes: each capcode some row of the tables
    // that take one holds, with how many rows; capcode_blocks: how many
    // capcodes of each block of 4,096 are taken, so a hand-out or a count
    // steps over whole blocks taken. individual_holders: how many rows of
    // the individual slots hold each capcode (config 'individual', slot 1
    // when it says nothing), so the capcodes held twice are found by index.
    // Kept by triggers, filled here from what is there.
    "CREATE TABLE taken_capcodes (capcode BIGINT PRIMARY KEY, takers INTEGER NOT NULL);"
    "CREATE TABLE capcode_blocks (block BIGINT PRIMARY KEY, taken INTEGER NOT NULL);"
    "CREATE TABLE individual_holders (capcode BIGINT PRIMARY KEY, holders INTEGER NOT NULL);"
    "CREATE INDEX individual_holders_by_holders ON individual_holders (holders, capcode);"
    "INSERT INTO taken_capcodes (capcode, takers) SELECT capcode, COUNT(*) FROM (SELECT capcode FROM capcodes UNION ALL"
    " SELECT capcode FROM reservations UNION ALL SELECT capcode FROM quarantined_capcodes UNION ALL SELECT capcode"
    " FROM capcode_plan) t GROUP BY capcode;"
    "INSERT INTO capcode_blocks (block, taken) SELECT capcode / 4096, COUNT(*) FROM taken_capcodes GROUP BY"
    " capcode / 4096;"
    "INSERT INTO individual_holders (capcode, holders) SELECT capcode, COUNT(*) FROM capcodes WHERE {INDIVIDUAL slot}"
    " GROUP BY capcode;"
    "{TAKEN TRIGGERS capcodes}{TAKEN TRIGGERS reservations}{TAKEN TRIGGERS quarantined_capcodes}"
    "{TAKEN TRIGGERS capcode_plan}{INDIVIDUAL TRIGGERS}"
    // And each station's writes by how they ended, for the metrics.
    "CREATE TABLE station_writes (station TEXT NOT NULL, write_state TEXT NOT NULL, writes BIGINT NOT NULL,"
    " PRIMARY KEY (station, write_state));"
    "INSERT INTO station_writes (station, write_state, writes) SELECT station, write_state, COUNT(*) FROM events"
    " WHERE write_state IS NOT NULL GROUP BY station, write_state;"
    "{WRITES TRIGGERS}",
    // 7 -> 8: only an event that tells of a serial's chips (a verified
    // write, a trusted read, a write that found an image, an identity
    // event) makes its serials due: a holder or state event, or a write
    // begun, is no work at commit.
    "{DROP DUE TRIGGERS}{DUE TRIGGERS OF CHIP EVENTS}",
    // 8 -> 9: a campaign's progress from its pagers by how they count and
    // their status: the counts read the index alone, and the lists of
    // those failed, apart and a page of those to do are found in order.
    "CREATE INDEX campaign_pagers_by_status ON campaign_pagers (campaign, counts, status, serial);",
};

// The triggers that keep station_writes as events come, change and go.
std::string WritesTriggers(const Database& db) {
  const std::string add_row =
      "INSERT INTO station_writes (station, write_state, writes) SELECT NEW.station, NEW.write_state, 1 WHERE "
      "NEW.write_state IS NOT NULL ON CONFLICT (station, write_state) DO UPDATE SET writes = station_writes.writes + "
      "1; ";
  const std::string take_row =
      "UPDATE station_writes SET writes = writes - 1 WHERE station = OLD.station AND write_state = OLD.write_state; ";
  if (db.dialect() == Database::Dialect::kSqlite) {
    return "CREATE TRIGGER events_writes_came AFTER INSERT ON events BEGIN " + add_row + "END;"
           "CREATE TRIGGER events_writes_changed AFTER UPDATE OF station, write_state ON events BEGIN " + take_row +
           add_row + "END;"
           "CREATE TRIGGER events_writes_gone AFTER DELETE ON events BEGIN " + take_row + "END;";
  }
  const std::string came =
      "INSERT INTO station_writes (station, write_state, writes) SELECT station, write_state, COUNT(*) FROM came "
      "WHERE write_state IS NOT NULL GROUP BY station, write_state ON CONFLICT (station, write_state) DO UPDATE SET "
      "writes = station_writes.writes + excluded.writes; ";
  const std::string gone =
      "UPDATE station_writes s SET writes = s.writes - g.n FROM (SELECT station, write_state, COUNT(*) AS n FROM gone "
      "WHERE write_state IS NOT NULL GROUP BY station, write_state) g WHERE s.station = g.station AND s.write_state = "
      "g.write_state; ";
  auto function = [](const std::string& name, const std::string& body) {
    return "CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + body +
           "RETURN NULL; END $$;";
  };
  return function("events_writes_came", came) + function("events_writes_changed", gone + came) +
         function("events_writes_gone", gone) +
         "CREATE TRIGGER events_writes_came AFTER INSERT ON events REFERENCING NEW TABLE AS came FOR EACH STATEMENT "
         "EXECUTE FUNCTION events_writes_came();"
         "CREATE TRIGGER events_writes_changed AFTER UPDATE ON events REFERENCING OLD TABLE AS gone NEW TABLE AS came "
         "FOR EACH STATEMENT EXECUTE FUNCTION events_writes_changed();"
         "CREATE TRIGGER events_writes_gone AFTER DELETE ON events REFERENCING OLD TABLE AS gone FOR EACH STATEMENT "
         "EXECUTE FUNCTION events_writes_gone();";
}

// True where slot `x` is one of the register's individual ones.
std::string Individual(const std::string& x) {
  return "(COALESCE((SELECT value FROM config WHERE name = 'individual'), '1') LIKE '%' || " + x + " || '%')";
}

// A capcode `x` taken by one more row, or let go by one.
std::string Takes(const std::string& x) {
  return "INSERT INTO capcode_blocks (block, taken) SELECT " + x + " / 4096, 1 WHERE NOT EXISTS (SELECT 1 FROM "
         "taken_capcodes WHERE capcode = " + x + ") ON CONFLICT (block) DO UPDATE SET taken = capcode_blocks.taken + 1; "
         "INSERT INTO taken_capcodes (capcode, takers) VALUES (" + x + ", 1) ON CONFLICT (capcode) DO UPDATE SET "
         "takers = taken_capcodes.takers + 1; ";
}
std::string LetsGo(const std::string& x) {
  return "UPDATE taken_capcodes SET takers = takers - 1 WHERE capcode = " + x + "; "
         "UPDATE capcode_blocks SET taken = taken - 1 WHERE block = " + x + " / 4096 AND EXISTS (SELECT 1 FROM "
         "taken_capcodes WHERE capcode = " + x + " AND takers <= 0); "
         "DELETE FROM taken_capcodes WHERE capcode = " + x + " AND takers <= 0; ";
}

// The triggers that keep taken_capcodes and capcode_blocks as the rows of
// `table` take capcodes. PostgreSQL's take a statement's rows at once on
// insert and delete (a bulk load, a plan replaced), a row at a time on
// update.
std::string TakenTriggers(const Database& db, const std::string& table) {
  if (db.dialect() == Database::Dialect::kSqlite) {
    return "CREATE TRIGGER " + table + "_takes AFTER INSERT ON " + table + " BEGIN " + Takes("NEW.capcode") + "END;"
           "CREATE TRIGGER " + table + "_lets_go AFTER DELETE ON " + table + " BEGIN " + LetsGo("OLD.capcode") +
           "END;"
           "CREATE TRIGGER " + table + "_moves AFTER UPDATE OF capcode ON " + table +
           " WHEN OLD.capcode <> NEW.capcode BEGIN " + LetsGo("OLD.capcode") + Takes("NEW.capcode") + "END;";
  }
  const std::string came =
      "INSERT INTO capcode_blocks (block, taken) SELECT capcode / 4096, COUNT(*) FROM (SELECT DISTINCT capcode FROM "
      "came c WHERE NOT EXISTS (SELECT 1 FROM taken_capcodes t WHERE t.capcode = c.capcode)) x GROUP BY capcode / "
      "4096 ON CONFLICT (block) DO UPDATE SET taken = capcode_blocks.taken + excluded.taken; "
      "INSERT INTO taken_capcodes (capcode, takers) SELECT capcode, COUNT(*) FROM came GROUP BY capcode ON CONFLICT "
      "(capcode) DO UPDATE SET takers = taken_capcodes.takers + excluded.takers; ";
  const std::string gone =
      "UPDATE taken_capcodes t SET takers = t.takers - g.n FROM (SELECT capcode, COUNT(*) AS n FROM gone GROUP BY "
      "capcode) g WHERE t.capcode = g.capcode; "
      "UPDATE capcode_blocks b SET taken = b.taken - x.n FROM (SELECT capcode / 4096 AS block, COUNT(*) AS n FROM "
      "taken_capcodes WHERE takers <= 0 AND capcode IN (SELECT capcode FROM gone) GROUP BY capcode / 4096) x WHERE "
      "b.block = x.block; "
      "DELETE FROM taken_capcodes WHERE takers <= 0 AND capcode IN (SELECT capcode FROM gone); ";
  auto function = [](const std::string& name, const std::string& body) {
    return "CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + body +
           "RETURN NULL; END $$;";
  };
  return function(table + "_takes", came) + function(table + "_lets_go", gone) +
         function(table + "_moves", LetsGo("OLD.capcode") + Takes("NEW.capcode")) +
         "CREATE TRIGGER " + table + "_takes AFTER INSERT ON " + table +
         " REFERENCING NEW TABLE AS came FOR EACH STATEMENT EXECUTE FUNCTION " + table + "_takes();"
         "CREATE TRIGGER " + table + "_lets_go AFTER DELETE ON " + table +
         " REFERENCING OLD TABLE AS gone FOR EACH STATEMENT EXECUTE FUNCTION " + table + "_lets_go();"
         "CREATE TRIGGER " + table + "_moves AFTER UPDATE OF capcode ON " + table +
         " FOR EACH ROW WHEN (OLD.capcode <> NEW.capcode) EXECUTE FUNCTION " + table + "_moves();";
}

// The triggers that keep individual_holders as capcodes and the config of
// the individual slots change (the latter counts them all again).
std::string IndividualTriggers(const Database& db) {
  const std::string recount = "DELETE FROM individual_holders; INSERT INTO individual_holders (capcode, holders) "
                              "SELECT capcode, COUNT(*) FROM capcodes WHERE " + Individual("slot") +
                              " GROUP BY capcode; ";
  const std::string moves =
      "UPDATE individual_holders SET holders = holders - 1 WHERE capcode = OLD.capcode AND " + Individual("OLD.slot") +
      "; DELETE FROM individual_holders WHERE capcode = OLD.capcode AND holders <= 0; "
      "INSERT INTO individual_holders (capcode, holders) SELECT NEW.capcode, 1 WHERE " + Individual("NEW.slot") +
      " ON CONFLICT (capcode) DO UPDATE SET holders = individual_holders.holders + 1; ";
  if (db.dialect() == Database::Dialect::kSqlite) {
    return "CREATE TRIGGER capcodes_individual_takes AFTER INSERT ON capcodes WHEN " + Individual("NEW.slot") +
           " BEGIN INSERT INTO individual_holders (capcode, holders) VALUES (NEW.capcode, 1) ON CONFLICT (capcode) "
           "DO UPDATE SET holders = holders + 1; END;"
           "CREATE TRIGGER capcodes_individual_lets_go AFTER DELETE ON capcodes WHEN " + Individual("OLD.slot") +
           " BEGIN UPDATE individual_holders SET holders = holders - 1 WHERE capcode = OLD.capcode; DELETE FROM "
           "individual_holders WHERE capcode = OLD.capcode AND holders <= 0; END;"
           "CREATE TRIGGER capcodes_individual_moves AFTER UPDATE OF capcode, slot ON capcodes BEGIN " + moves +
           "END;"
           "CREATE TRIGGER config_individual_set AFTER INSERT ON config WHEN NEW.name = 'individual' BEGIN " +
           recount + "END;"
           "CREATE TRIGGER config_individual_changed AFTER UPDATE ON config WHEN NEW.name = 'individual' OR "
           "OLD.name = 'individual' BEGIN " + recount + "END;"
           "CREATE TRIGGER config_individual_gone AFTER DELETE ON config WHEN OLD.name = 'individual' BEGIN " +
           recount + "END;";
  }
  const std::string came =
      "INSERT INTO individual_holders (capcode, holders) SELECT capcode, COUNT(*) FROM came WHERE " +
      Individual("slot") + " GROUP BY capcode ON CONFLICT (capcode) DO UPDATE SET holders = "
      "individual_holders.holders + excluded.holders; ";
  const std::string gone =
      "UPDATE individual_holders h SET holders = h.holders - g.n FROM (SELECT capcode, COUNT(*) AS n FROM gone WHERE " +
      Individual("slot") + " GROUP BY capcode) g WHERE h.capcode = g.capcode; DELETE FROM individual_holders WHERE "
      "holders <= 0 AND capcode IN (SELECT capcode FROM gone); ";
  auto function = [](const std::string& name, const std::string& body, const char* result) {
    return "CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + body + "RETURN " +
           result + "; END $$;";
  };
  return function("capcodes_individual_takes", came, "NULL") +
         function("capcodes_individual_lets_go", gone, "NULL") +
         function("capcodes_individual_moves", moves, "NULL") +
         function("config_individual_recount", recount, "NULL") +
         "CREATE TRIGGER capcodes_individual_takes AFTER INSERT ON capcodes REFERENCING NEW TABLE AS came FOR EACH "
         "STATEMENT EXECUTE FUNCTION capcodes_individual_takes();"
         "CREATE TRIGGER capcodes_individual_lets_go AFTER DELETE ON capcodes REFERENCING OLD TABLE AS gone FOR EACH "
         "STATEMENT EXECUTE FUNCTION capcodes_individual_lets_go();"
         "CREATE TRIGGER capcodes_individual_moves AFTER UPDATE OF capcode, slot ON capcodes FOR EACH ROW EXECUTE "
         "FUNCTION capcodes_individual_moves();"
         "CREATE TRIGGER config_individual_set AFTER INSERT ON config FOR EACH ROW WHEN (NEW.name = 'individual') "
         "EXECUTE FUNCTION config_individual_recount();"
         "CREATE TRIGGER config_individual_changed AFTER UPDATE ON config FOR EACH ROW WHEN (NEW.name = 'individual' "
         "OR OLD.name = 'individual') EXECUTE FUNCTION config_individual_recount();"
         "CREATE TRIGGER config_individual_gone AFTER DELETE ON config FOR EACH ROW WHEN (OLD.name = 'individual') "
         "EXECUTE FUNCTION config_individual_recount();";
}

// The serial a chip spelt before the write (bytes 104-107, lowest pair
// first) where it is eight digits and the event names another, for the
// events of `source` (a table, or a trigger's row or rows).
std::string ChipSerials(const Database& db, const std::string& source) {
  const bool sqlite = db.dialect() == Database::Dialect::kSqlite;
  const bool row = source == "NEW";
  const std::string held =
      "SUBSTR(b.bytes, 215, 2) || SUBSTR(b.bytes, 213, 2) || SUBSTR(b.bytes, 211, 2) || SUBSTR(b.bytes, 209, 2)";
  const std::string digits = sqlite ? "h GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'" : "h ~ '^[0-9]{8}$'";
  if (row)
    return "SELECT NEW.id, h FROM (SELECT " + held + " AS h FROM images b WHERE b.hash = NEW.image_before) x WHERE " +
           digits + " AND h <> NEW.serial_before AND h <> NEW.serial_after";
  return "SELECT id, h FROM (SELECT e.id, e.serial_before, e.serial_after, " + held + " AS h FROM " + source +
         " e JOIN images b ON b.hash = e.image_before) x WHERE " + digits +
         " AND h <> serial_before AND h <> serial_after";
}

// The serials the events of `rows` (OLD or NEW in a row trigger, a
// transition table otherwise) name, made due.
// `chip_events_only`: only the events that tell of a serial's chips (as
// the question reads them) make it due, so a holder named or a write
// begun costs nothing.
std::string MakeDue(const std::string& rows, bool chip_events_only = false) {
  const bool row = rows == "OLD" || rows == "NEW";
  const std::string from = row ? "" : " FROM " + rows;
  const std::string col = row ? rows + "." : "";
  const std::string chips = row ? "SELECT serial FROM chip_serials WHERE event = " + rows + ".id"
                                : "SELECT k.serial FROM chip_serials k JOIN " + rows + " r ON r.id = k.event";
  auto tells = [&](const std::string& c) {
    return chip_events_only ? " WHERE (" + c + "command = 'identity' OR " + c + "write_state = 'verified' OR (" + c +
                                  "write_state IS NULL AND " + c + "image_after IS NOT NULL) OR (" + c +
                                  "write_state IS NOT NULL AND " + c + "write_state <> 'refused' AND " + c +
                                  "image_before IS NOT NULL))"
                            : std::string();
  };
  return "INSERT INTO duplicate_serials_due (serial) SELECT s FROM (SELECT " + col + "serial_before AS s" + from +
         tells(col) + " UNION SELECT " + col + "serial_after" + from + tells(col) + " UNION " + chips +
         (row ? (chip_events_only ? " AND" + tells(col).substr(6) : std::string()) : tells("r.")) +
         ") x WHERE s NOT IN ('', 'unknown') ON CONFLICT DO NOTHING";
}

// An event added, changed or removed makes the serials it names (before
// and after) due. SQLite's are row triggers; PostgreSQL's see each
// statement's rows at once, so a bulk load makes them due in one step.
std::string DueTriggers(const Database& db, bool chip_events_only = false) {
  const bool only = chip_events_only;
  if (db.dialect() == Database::Dialect::kSqlite) {
    const std::string came = "INSERT INTO chip_serials (event, serial) " + ChipSerials(db, "NEW") +
                             " ON CONFLICT DO NOTHING; " + MakeDue("NEW", only) + "; ";
    const std::string gone = MakeDue("OLD", only) + "; DELETE FROM chip_serials WHERE event = OLD.id; ";
    return "CREATE TRIGGER events_came AFTER INSERT ON events BEGIN " + came + "END;"
           "CREATE TRIGGER events_changed AFTER UPDATE ON events BEGIN " + gone + came + "END;"
           "CREATE TRIGGER events_gone AFTER DELETE ON events BEGIN " + gone + "END;";
  }
  const std::string came = "INSERT INTO chip_serials (event, serial) " + ChipSerials(db, "came") +
                           " ON CONFLICT DO NOTHING; " + MakeDue("came", only) + "; ";
  const std::string gone =
      MakeDue("gone", only) + "; DELETE FROM chip_serials k USING gone g WHERE k.event = g.id; ";
  auto function = [](const std::string& name, const std::string& body) {
    return "CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + body +
           "RETURN NULL; END $$;";
  };
  return function("events_came", came) + function("events_changed", gone + came) + function("events_gone", gone) +
         "CREATE TRIGGER events_came AFTER INSERT ON events REFERENCING NEW TABLE AS came FOR EACH STATEMENT "
         "EXECUTE FUNCTION events_came();"
         "CREATE TRIGGER events_changed AFTER UPDATE ON events REFERENCING OLD TABLE AS gone NEW TABLE AS came "
         "FOR EACH STATEMENT EXECUTE FUNCTION events_changed();"
         "CREATE TRIGGER events_gone AFTER DELETE ON events REFERENCING OLD TABLE AS gone FOR EACH STATEMENT "
         "EXECUTE FUNCTION events_gone();";
}

// The triggers that keep a capcode a row of `table` lets go as a hole of
// the ranges whose marks are above it, in the dialect's own form.
std::string FreedTrigger(const Database& db, const std::string& table) {
  const std::string lower =
      "INSERT INTO range_holes (first, last, step, capcode) SELECT first, last, step, OLD.capcode FROM range_marks "
      "WHERE mark > OLD.capcode AND first <= OLD.capcode AND (OLD.capcode - first) % step = 0 "
      "ON CONFLICT DO NOTHING";
  if (db.dialect() == Database::Dialect::kSqlite) {
    return "CREATE TRIGGER " + table + "_freed_by_delete AFTER DELETE ON " + table + " BEGIN " + lower +
           "; END;"
           "CREATE TRIGGER " + table + "_freed_by_update AFTER UPDATE OF capcode ON " + table +
           " WHEN OLD.capcode <> NEW.capcode BEGIN " + lower + "; END;";
  }
  return "CREATE FUNCTION " + table + "_freed() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN " + lower +
         "; RETURN NULL; END $$;"
         "CREATE TRIGGER " + table + "_freed_by_delete AFTER DELETE ON " + table +
         " FOR EACH ROW EXECUTE FUNCTION " + table + "_freed();"
         "CREATE TRIGGER " + table + "_freed_by_update AFTER UPDATE OF capcode ON " + table +
         " FOR EACH ROW WHEN (OLD.capcode <> NEW.capcode) EXECUTE FUNCTION " + table + "_freed();";
}

std::string ForDialect(const Database& db, std::string sql) {
  const std::string id = db.dialect() == Database::Dialect::kSqlite ? "INTEGER PRIMARY KEY" : "BIGSERIAL PRIMARY KEY";
  for (size_t at; (at = sql.find("{ID}")) != std::string::npos;) sql.replace(at, 4, id);
  for (size_t at; (at = sql.find("{FREED ")) != std::string::npos;) {
    const size_t end = sql.find('}', at);
    sql.replace(at, end + 1 - at, FreedTrigger(db, sql.substr(at + 7, end - at - 7)));
  }
  for (size_t at; (at = sql.find("{CHIP SERIALS OF ")) != std::string::npos;) {
    const size_t end = sql.find('}', at);
    sql.replace(at, end + 1 - at, ChipSerials(db, sql.substr(at + 17, end - at - 17)));
  }
  for (size_t at; (at = sql.find("{DUE TRIGGERS}")) != std::string::npos;) sql.replace(at, 14, DueTriggers(db));
  for (size_t at; (at = sql.find("{DROP DUE TRIGGERS}")) != std::string::npos;) {
    std::string drop;
    for (const char* t : {"events_came", "events_changed", "events_gone"})
      drop += db.dialect() == Database::Dialect::kSqlite
                  ? std::string("DROP TRIGGER ") + t + ";"
                  : std::string("DROP TRIGGER ") + t + " ON events; DROP FUNCTION " + t + "();";
    sql.replace(at, 19, drop);
  }
  for (size_t at; (at = sql.find("{DUE TRIGGERS OF CHIP EVENTS}")) != std::string::npos;)
    sql.replace(at, 29, DueTriggers(db, true));
  for (size_t at; (at = sql.find("{TAKEN TRIGGERS ")) != std::string::npos;) {
    const size_t end = sql.find('}', at);
    sql.replace(at, end + 1 - at, TakenTriggers(db, sql.substr(at + 16, end - at - 16)));
  }
  for (size_t at; (at = sql.find("{INDIVIDUAL TRIGGERS}")) != std::string::npos;)
    sql.replace(at, 21, IndividualTriggers(db));
  for (size_t at; (at = sql.find("{WRITES TRIGGERS}")) != std::string::npos;) sql.replace(at, 17, WritesTriggers(db));
  for (size_t at; (at = sql.find("{INDIVIDUAL slot}")) != std::string::npos;) sql.replace(at, 17, Individual("slot"));
  return sql;
}

struct Found {
  SqlError error;
  int version = 0;
  bool any_table = false;
  bool meta = false;
};

Found ReadVersion(Database& db) {
  Found f;
  std::vector<SqlRow> rows;
  const char* tables = db.dialect() == Database::Dialect::kSqlite
                           ? "SELECT name FROM sqlite_master WHERE type = 'table'"
                           : "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()";
  if ((f.error = db.run(tables, {}, &rows))) return f;
  for (const SqlRow& r : rows) {
    f.any_table = true;
    if (r[0] == "register_meta") f.meta = true;
  }
  if (!f.meta) return f;
  rows.clear();
  if ((f.error = db.run("SELECT value FROM register_meta WHERE name = 'schema_version'", {}, &rows))) return f;
  if (!rows.empty() && rows[0][0]) f.version = std::atoi(rows[0][0]->c_str());
  return f;
}

SqlError Migrate(Database& db, int from, int to) {
  for (int v = from; v < to; ++v) {
    if (SqlError e = db.run(ForDialect(db, kMigrations[size_t(v)]))) return e;
  }
  // The serials the migration made due, worked out in the same transaction.
  if (to >= 6)
    if (SqlError e = KeepDuplicateSerials(db)) return e;
  return db.run("UPDATE register_meta SET value = ? WHERE name = 'schema_version'", {std::to_string(to)});
}

}  // namespace

SchemaCheck ReadSchema(Database& db) {
  SchemaCheck out;
  Found f = ReadVersion(db);
  if ((out.error = f.error)) return out;
  out.found = f.version;
  out.foreign = f.any_table && !f.meta;
  out.newer = f.version > kSchemaVersion;
  return out;
}

SchemaCheck EnsureSchema(Database& db, int wait_ms, const std::function<void(int)>& progress) {
  SchemaCheck out;
  Found f = ReadVersion(db);
  if ((out.error = f.error)) return out;
  out.found = f.version;
  if (f.any_table && !f.meta) {
    out.foreign = true;
    return out;
  }
  if (f.version > kSchemaVersion) {
    out.newer = true;
    return out;
  }
  if (f.meta && f.version == kSchemaVersion) return out;
  // Another station may be making or migrating the same register: look
  // again under the write lock.
  if ((out.error = db.begin_write(wait_ms, progress))) return out;
  f = ReadVersion(db);
  if (!f.error && f.version < kSchemaVersion) f.error = Migrate(db, f.meta ? f.version : 0, kSchemaVersion);
  if (f.error) {
    db.rollback();
    out.error = f.error;
    return out;
  }
  out.error = db.commit();
  return out;
}

}  // namespace t726
