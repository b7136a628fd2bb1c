#include "shell/audit_log.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string_view>

#include "shell/actor.h"
#include "shell/decode.h"
#include "shell/hex.h"
#include "sim/sqlite_file.h"

namespace shell {

namespace {
constexpr sim::OwnFile kFile{"the audit log", "an audit log", 0x52583441};  // "RX4A"

// A CSV field: quoted when it holds a comma, a quote or a line break. A text that a spreadsheet would
// take for a formula (it begins with = + - @, a tab or a carriage return; names come from the site file)
// is quoted too and begins with a space, so that the spreadsheet shows it as text and runs nothing.
std::string Field(const std::string& s) {
    const bool formula = !s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos;
    if (!formula && s.find_first_of(",\"\r\n ") == std::string::npos) return s;
    // Built a character at a time: GCC 12's Release build takes an insert at the front for an overlapping
    // copy.
    std::string q = formula ? "\" " : "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

// The entries of each kind (by AuditLog::Kind), as SQL conditions. Each kind has a partial index of its
// ids under the same condition, word for word, which is what lets SQLite use it.
constexpr const char* kWhere[] = {
    "who <> 'sampling' AND (who <> 'plug-in' OR op <> 'read')",
    "who = 'sampling'",
    "who = 'plug-in' AND op = 'read'",
};
constexpr const char* kIndex[] = {"audit_others", "audit_sampling", "audit_plug_in_reads"};

// An entry's columns, in the order AuditLog::EntryOf reads them.
constexpr const char* kColumns =
    "SELECT id, time, node_key, who, op, nv, len, result, bytes, before, user, site_time FROM audit";

}  // namespace

std::string IsoTime(std::int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

std::unique_ptr<AuditLog> AuditLog::Open(const std::string& path, std::string& error, std::size_t limit,
                                         std::size_t samplingLimit, std::size_t plugInReadLimit) {
    std::unique_ptr<AuditLog> log(new AuditLog);
    log->path_ = path;
    log->limit_ = {limit, samplingLimit, plugInReadLimit};
    log->db_ = sim::Take(sim::OpenOwnFile(path, kFile, &log->opened_), error);
    if (!log->db_) return nullptr;
    sqlite3* const raw = log->db_.get();
    std::string init =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; BEGIN IMMEDIATE;"
        "CREATE TABLE IF NOT EXISTS audit(id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL, "
        "node INTEGER NOT NULL, who TEXT NOT NULL, op TEXT NOT NULL, nv INTEGER NOT NULL, "
        "len INTEGER NOT NULL, result INTEGER NOT NULL, bytes BLOB NOT NULL, before BLOB);"
        "CREATE INDEX IF NOT EXISTS audit_node ON audit(node, id);"
        // Of a log from before the plug-in's reads were bounded apart: everyone's but the sampling's.
        "DROP INDEX IF EXISTS audit_kept;";
    for (int k = 0; k < kKinds; ++k)
        init +=
            std::string("CREATE INDEX IF NOT EXISTS ") + kIndex[k] + " ON audit(id) WHERE " + kWhere[k] + ";";
    init += "PRAGMA application_id=" + std::to_string(kFile.applicationId) + ";";
    // A log from before writes were kept with their values gains their references, and one from before
    // node keys a column for them (filled by UseSite).
    const auto hasColumn = [&](const char* name) {
        sqlite::Statement count(raw, "SELECT count(*) FROM pragma_table_info('audit') WHERE name = ?");
        return count.Bind(1, name).Step() && count.Int(0) == 1;
    };
    const auto run = [&](const char* sql) {
        return sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    const bool ok =
        run(init.c_str()) &&
        (hasColumn("ref") || run("ALTER TABLE audit ADD COLUMN ref TEXT;"
                                 "CREATE UNIQUE INDEX audit_ref ON audit(ref) WHERE ref IS NOT NULL;")) &&
        (hasColumn("node_key") || run("ALTER TABLE audit ADD COLUMN node_key TEXT;"
                                      "CREATE INDEX audit_node_key ON audit(node_key, id);")) &&
        // and one from before named users a column for them (NULL in its old entries: no one known),
        (hasColumn("user") || run("ALTER TABLE audit ADD COLUMN user TEXT;")) &&
        // and one from before the site's time was kept: its entries have none.
        (hasColumn("site_time") || run("ALTER TABLE audit ADD COLUMN site_time INTEGER;"
                                       "CREATE INDEX audit_node_site ON audit(node_key, site_time);")) &&
        run("COMMIT");
    if (ok) {
        log->insert_ = sqlite::Statement(
            raw,
            "INSERT OR IGNORE INTO audit(time, node, who, op, nv, len, result, bytes, before, ref, node_key, "
            "user, site_time) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            true);
    }
    if (!log->insert_.Ok()) {
        error = sim::Failure(kFile, path, "cannot be written", raw);
        return nullptr;
    }
    return log;
}

bool AuditLog::Insert(AuditEntry& e) {
    if (e.time == 0) e.time = NowMillis();
    // "anna via restore" is kept as its tool, which the bounds and the queries go by, and its user.
    if (e.user.empty()) {
        WhoParts parts = SplitWho(e.who);
        e.user = std::move(parts.user);
        e.who = std::move(parts.tool);
    }
    if (!e.site && siteTimeOf_) e.site = siteTimeOf_(e.time);
    if (e.nodeKey.empty())
        e.nodeKey = KeyOf(e.node);
    else if (e.node == 0)
        e.node = NodeOf(e.nodeKey);
    sqlite::Statement& st = insert_;
    st.Reset();
    st.Bind(1, e.time).Bind(2, e.node).Bind(3, e.who).Bind(4, e.op).Bind(5, e.nv).Bind(6, e.length);
    st.Bind(7, e.result).BindBlob(8, e.bytes).Bind(11, e.nodeKey);
    if (e.before)
        st.BindBlob(9, *e.before);
    else
        st.BindNull(9);
    if (e.ref.empty())
        st.BindNull(10);
    else
        st.Bind(10, e.ref);
    if (e.user.empty())
        st.BindNull(12);
    else
        st.Bind(12, e.user);
    if (e.site)
        st.Bind(13, *e.site);
    else
        st.BindNull(13);
    const bool done = st.Run();
    if (!done)
        std::cerr << "rx4host: " << sim::Failure(kFile, path_, "cannot be written", db_.get()) << "\n";
    else if (sqlite3_changes(db_.get()) > 0)
        ++sinceTrim_[KindOf(e)];
    st.Reset();
    return done;
}

AuditLog::Kind AuditLog::KindOf(const AuditEntry& e) {
    if (e.who == kSampling) return kSamplingReads;
    return e.who == kPlugIn && e.op == "read" ? kPlugInReads : kOthers;
}

// Trimming now and then keeps the cost of the bounds small. Each kind of entry is bounded by its own
// count, so that neither the sampling nor the plug-in's reads ever push out anyone else's entries.
void AuditLog::Trim() {
    for (int k = 0; k < kKinds; ++k) {
        std::size_t& since = sinceTrim_[k];
        const std::size_t limit = limit_[k];
        if (since < 1000 && !(limit < 1000 && since > 0)) continue;
        since = 0;
        const std::string sql = std::string("DELETE FROM audit WHERE ") + kWhere[k] +
                                " AND id <= (SELECT id FROM audit WHERE " + kWhere[k] +
                                " ORDER BY id DESC LIMIT 1 OFFSET " + std::to_string(limit) + ")";
        sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
    }
}

bool AuditLog::StillOpen() {
    std::string gone = sim::ReplacedSinceOpen(path_, kFile, opened_);
    // Said once, not for every entry of every node.
    if (!gone.empty() && gone != lost_) std::cerr << "rx4host: " << gone << "; its entries are not kept\n";
    lost_ = std::move(gone);
    return lost_.empty();
}

std::string AuditLog::KeyOf(int node) const {
    if (node >= 1 && static_cast<std::size_t>(node) <= keys_.size())
        return keys_[static_cast<std::size_t>(node - 1)];
    std::string key = "#";  // a place the site does not have
    key += std::to_string(node);
    return key;
}

int AuditLog::NodeOf(const std::string& key) const {
    const auto it = nodeOf_.find(key);
    return it == nodeOf_.end() ? 0 : it->second;
}

bool AuditLog::UseSite(std::vector<std::string> keys) {
    std::lock_guard lock(mutex_);
    keys_ = std::move(keys);
    nodeOf_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) nodeOf_.emplace(keys_[i], static_cast<int>(i) + 1);
    if (sqlite::Statement version(db_.get(), "PRAGMA user_version"); version.Step() && version.Int(0) >= 1)
        return true;
    // Entries from before keys are moved to the key of the node at their id, all in one transaction.
    const auto run = [&](const char* sql) {
        return sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    bool ok = run("BEGIN IMMEDIATE") &&
              run("CREATE TEMP TABLE site_key(pos INTEGER PRIMARY KEY, key TEXT NOT NULL)");
    if (ok) {
        sqlite::Statement add(db_.get(), "INSERT INTO temp.site_key VALUES(?, ?)");
        ok = add.Ok();
        for (std::size_t i = 0; ok && i < keys_.size(); ++i) {
            add.Reset();
            ok = add.Bind(1, static_cast<std::int64_t>(i + 1)).Bind(2, keys_[i]).Run();
        }
    }
    ok = ok &&
         run("UPDATE audit SET node_key = coalesce((SELECT key FROM temp.site_key WHERE pos = audit.node), "
             "'#' || audit.node) WHERE node_key IS NULL") &&
         run("DROP TABLE temp.site_key") && run("PRAGMA user_version=1") && run("COMMIT");
    if (!ok) {
        std::cerr << "rx4host: " << sim::Failure(kFile, path_, "cannot be moved to the nodes' ids", db_.get())
                  << "\n";
        if (sqlite3_get_autocommit(db_.get()) == 0) run("ROLLBACK");
        run("DROP TABLE IF EXISTS temp.site_key");
    }
    return ok;
}

void AuditLog::UseSiteTime(SiteTimeOf siteTimeOf) {
    std::lock_guard lock(mutex_);
    siteTimeOf_ = std::move(siteTimeOf);
}

void AuditLog::Add(AuditEntry e) {
    std::lock_guard lock(mutex_);
    if (StillOpen() && Insert(e)) Trim();
}

bool AuditLog::AddBatch(std::vector<AuditEntry> entries) {
    if (entries.empty()) return true;
    std::lock_guard lock(mutex_);
    if (!StillOpen()) return false;
    const auto since = sinceTrim_;
    bool ok = sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (AuditEntry& e : entries) {
        if (!ok) break;
        ok = Insert(e);
    }
    if (ok && sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::cerr << "rx4host: " << sim::Failure(kFile, path_, "cannot be written", db_.get()) << "\n";
        ok = false;
    }
    if (!ok) {
        if (sqlite3_get_autocommit(db_.get()) == 0)
            sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        sinceTrim_ = since;
        return false;
    }
    Trim();
    return true;
}

AuditPage AuditLog::Page(const AuditQuery& q, const std::function<bool()>& stop) {
    AuditPage page;
    std::string sql = std::string(kColumns) + " WHERE 1";
    if (q.node) sql += " AND node_key = ?1";
    if (q.nv) sql += " AND nv = ?2";
    if (!q.op.empty()) sql += " AND op = ?3";
    if (q.who.empty())
        sql += std::string(" AND ") + kWhere[kOthers];
    else if (q.who != "all")
        sql += " AND who = ?6";
    if (!q.user.empty()) sql += " AND user = ?12";
    if (q.since) sql += " AND time >= ?4";
    if (q.until) sql += " AND time <= ?11";
    if (q.before) sql += " AND id < ?7";
    if (q.after) sql += " AND id > ?8";
    if (q.siteFrom) sql += " AND site_time >= ?9";
    if (q.siteTo) sql += " AND site_time <= ?10";
    if (q.failuresOnly) sql += " AND result <> 0";
    sql += " ORDER BY id DESC LIMIT ?5";
    // A connection of this reader's own: in WAL mode its read transaction sees the log as it was when it
    // began and holds up no writer, where the writers' connection would hold the log's lock throughout.
    sqlite3* raw = nullptr;
    const int opening =
        sqlite3_open_v2(path_.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    const sqlite::Connection db(raw);
    // Entries missing from a read that stopped short would pass for entries never made: none at all then.
    const auto fail = [&] {
        page.error = sim::Failure(kFile, path_, "cannot be read", raw);
        page.entries.clear();
        page.more = false;
        return page;
    };
    if (opening != SQLITE_OK || sqlite3_busy_timeout(raw, 5000) != SQLITE_OK) return fail();
    sqlite::Statement query(raw, sql);
    if (!query.Ok()) return fail();
    if (q.node) query.Bind(1, KeyOf(*q.node));
    if (q.nv) query.Bind(2, *q.nv);
    if (!q.op.empty()) query.Bind(3, q.op);
    if (q.since) query.Bind(4, *q.since);
    // One more than asked tells whether another page follows.
    query.Bind(5, std::int64_t{q.limit} + 1);
    if (!q.who.empty() && q.who != "all") query.Bind(6, q.who);
    if (q.before) query.Bind(7, *q.before);
    if (q.until) query.Bind(11, *q.until);
    if (!q.user.empty()) query.Bind(12, q.user);
    if (q.after) query.Bind(8, *q.after);
    if (q.siteFrom) query.Bind(9, *q.siteFrom);
    if (q.siteTo) query.Bind(10, *q.siteTo);
    while (query.Step()) {
        if (page.entries.size() == static_cast<std::size_t>(q.limit)) {
            page.more = true;
            break;
        }
        if (stop && page.entries.size() % 256 == 0 && stop()) break;
        page.entries.push_back(EntryOf(query));
    }
    if (query.Code() != SQLITE_ROW && !query.Done()) return fail();
    return page;
}

AuditEntry AuditLog::EntryOf(sqlite::Statement& row) const {
    AuditEntry e;
    e.id = row.Int(0);
    e.time = row.Int(1);
    e.nodeKey = row.Text(2);
    e.node = NodeOf(e.nodeKey);
    e.who = row.Text(3);
    e.op = row.Text(4);
    e.nv = static_cast<int>(row.Int(5));
    e.length = static_cast<int>(row.Int(6));
    e.result = static_cast<int>(row.Int(7));
    e.bytes = row.Blob(8);
    if (!row.IsNull(9)) e.before = row.Blob(9);
    e.user = row.Text(10);
    if (!row.IsNull(11)) e.site = row.Int(11);
    return e;
}

std::vector<AuditEntry> AuditLog::ByRefs(const std::vector<std::string>& refs, std::string& error) {
    std::vector<AuditEntry> out;
    error.clear();
    std::lock_guard lock(mutex_);
    sqlite::Statement query(db_.get(), std::string(kColumns) + " WHERE ref = ?");
    for (const std::string& ref : refs) {
        if (ref.empty()) continue;
        query.Reset();
        query.Bind(1, ref);
        if (query.Step()) {
            out.push_back(EntryOf(query));
        } else if (!query.Done()) {
            error = sim::Failure(kFile, path_, "cannot be read", db_.get());
            return {};
        }
    }
    std::sort(out.begin(), out.end(), [](const AuditEntry& a, const AuditEntry& b) { return a.id < b.id; });
    return out;
}

std::vector<AuditEntry> AuditLog::Query(const AuditQuery& q, std::string& error) {
    AuditPage page = Page(q);
    error = page.error;
    return std::move(page.entries);
}

std::string CsvField(const std::string& s) {
    return Field(s);
}

std::string AuditLog::Csv(const std::vector<AuditEntry>& entries, bool header) {
    std::ostringstream out;
    // who names the person and the tool: "anna via restore".
    if (header) out << "time (UTC),node,who,op,nv,length,result,bytes,before,change\r\n";
    // The hex columns stay plain hex for machine readers, quoted; a spreadsheet may still take a value such
    // as 0866 or 1E00 for a number, so the change column, text that no spreadsheet converts, repeats each
    // field's hex beside its value.
    const auto hex = [](const sim::Bytes& b) { return '"' + HexOf(b) + '"'; };
    for (const AuditEntry& e : entries) {
        out << IsoTime(e.time) << ',' << e.node << ',' << Field(Who(e.user, e.who)) << ',' << Field(e.op)
            << ',' << e.nv << ',' << e.length << ',' << (e.result == 0 ? "ok" : "failed") << ','
            << hex(e.bytes) << ',' << (e.before ? hex(*e.before) : std::string()) << ','
            << Field(DescribeEntry(e)) << "\r\n";
    }
    return out.str();
}

}  // namespace shell
