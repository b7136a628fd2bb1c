// The site API's kept backups (list, take, upload, download, delete, restore from one), the preview of
// what a restore or an apply would change, and the undo of a restore or an apply from its audit entries.
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "shell/audit_log.h"
#include "shell/backup_store.h"
#include "shell/config.h"
#include "shell/decode.h"
#include "shell/hex.h"
#include "shell/input.h"
#include "web/api_parts.h"
#include "web/site_api.h"
#include "web/site_checks.h"
#include "web/site_job.h"

namespace web {

using nlohmann::json;

namespace {

constexpr const char* kNoBackups = "this host keeps no backups";

// The present id of the node of a key; 0 for one no longer in the site.
int NodeIdOf(shell::HostApp& app, const std::string& key) {
    for (const shell::HostNode& n : app.Nodes()) {
        if (n.key == key) return n.id;
    }
    return 0;
}

// The document is left out, so a listing stays small; a download fetches it by id.
json EntryJson(int node, const shell::StoredBackup& b) {
    return {{"id", b.id},     {"node", node},   {"nodeKey", b.nodeKey}, {"name", b.name},
            {"time", b.time}, {"user", b.user}, {"note", b.note}};
}

// The body as an object of the fields named (all optional); false with the 400 when it is not.
bool BodyObject(const std::string& body, const char* takes, json& out, HttpResult& error) {
    // An empty body counts as an object without fields. Text that is not JSON becomes a discarded
    // value instead of an exception, and fails the test below.
    out = body.empty() ? json::object() : json::parse(body, nullptr, false);
    if (out.is_object()) return true;
    error = Error(400, takes);
    return false;
}

// A text field of the body, at most 200 characters; false with the 400 when it is not one.
bool TextField(const json& body, const char* field, std::string& out, HttpResult& error) {
    // A missing field leaves out untouched, so callers put the default there first, as BackUpNode
    // does with the node's name.
    if (!body.contains(field)) return true;
    // Characters, not bytes: a UTF-8 continuation byte is part of the character before it.
    const auto characters = [](const std::string& text) {
        // Continuation bytes have 10 as their top bits and are skipped: "é" is C3 A9 and counts as
        // one.
        return std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; });
    };
    // The type is tested first, because get would throw on a number or a list.
    if (!body[field].is_string() || characters(body[field].get<std::string>()) > 200) {
        error = Error(400, std::string("\"") + field + "\" is a text of at most 200 characters");
        return false;
    }
    out = body[field].get<std::string>();
    return true;
}

// The node a body's "node" names; fallback when it names none. Null with the answer when it names none
// the site has.
shell::HostNode* BodyNode(shell::HostApp& app, const json& body, shell::HostNode* fallback,
                          HttpResult& error) {
    // The fallback may itself be null. Null then comes back with error not filled in, so callers
    // look at whether the body has "node" to tell the two cases apart.
    if (!body.contains("node")) return fallback;
    int id = 0;
    std::string why;
    if (!shell::ReadNumber(body["node"], "node", {}, id, why)) {
        error = Error(400, why);
        return nullptr;
    }
    shell::HostNode* node = app.FindNode(id);
    if (node == nullptr) error = Error(404, "no node " + std::to_string(id));
    return node;
}

// A kept backup's document as a backup; false with the answer when there is no such backup.
bool KeptBackup(shell::BackupStore& store, int id, shell::StoredBackup& entry, shell::Backup& backup,
                HttpResult& error) {
    // Two layers to unwrap: the outer one fails when the store could not be read (500), the inner
    // one is empty when there is no such id (404).
    auto got = store.Get(id);
    if (!got) {
        error = Error(500, got.Reason());
        return false;
    }
    if (!*got) {
        error = Error(404, "no backup " + std::to_string(id));
        return false;
    }
    entry = **got;
    std::string why;
    // A document that is not JSON reaches ParseBackup as a discarded value. The failure is a 500,
    // since the fault lies with what the host kept and not with the request.
    if (!shell::ParseBackup(json::parse(entry.document, nullptr, false), backup, why)) {
        error = Error(500, "backup " + std::to_string(id) + " cannot be read: " + why);
        return false;
    }
    return true;
}

// A write of a job that an undo writes back: one that reached the node (a failed one changed nothing).
bool Undoable(const shell::NvResult& r) {
    // Without a ref there is no audit entry to take the earlier value from. StartUndo and
    // UndoFinished both use this test, and must, or a job could be left neither undoable nor
    // undone.
    return !r.ref.empty() && r.outcome != shell::NvOutcome::NotWritten &&
           r.outcome != shell::NvOutcome::WriteFailed;
}

// What writing the values would change on the node: the node's NVs, read now, against them.
json PreviewNode(shell::HostNode& node, const std::map<int, sim::Bytes>& values, const std::string& who) {
    std::vector<int> indices;
    // The results of ReadMany are matched to these indices by position, so the order must stay the
    // same until the loop below is through.
    for (const auto& [index, value] : values) indices.push_back(index);
    const auto read = node.channel->ReadMany(who.c_str(), indices);
    json n = {{"node", node.id}, {"name", node.node->Name()}};
    std::map<int, sim::Bytes> now;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (!read[i]) {
            // One unreadable NV ends the preview of this node: it gets "error" and no
            // "differences", as a partial list could pass for the whole.
            n["error"] = "NV " + std::to_string(indices[i]) + " of node " + std::to_string(node.id) +
                         " could not be read" + (node.channel->Offline() ? ": the node is offline" : "");
            return n;
        }
        now[indices[i]] = *read[i];
    }
    n["differences"] = shell::DiffJson(shell::Compare(now, values));
    return n;
}

}  // namespace

HttpResult SiteApi::ListBackups(const Services& s, const Call& c) {
    shell::BackupStore* store = s.app->Backups();
    if (store == nullptr) return Error(404, kNoBackups);
    shell::BackupFilter f;
    for (const auto& [key, value] : c.query.Last()) {
        // A parameter with an empty value is no filter: "node=" lists the backups of all nodes.
        if (value.empty()) continue;
        std::string why;
        std::int64_t n = 0;
        if (key == "node") {
            int id = 0;
            if (!shell::ReadNumber(value, key, {}, id, why)) return Error(400, why);
            shell::HostNode* node = s.app->FindNode(id);
            if (node == nullptr) return Error(404, "no node " + std::to_string(id));
            f.nodeKey = node->key;
        } else if (key == "name") {
            f.nameContains = value;
        } else if (key == "from" || key == "to" || key == "limit") {
            // A limit starts at 1, while the two times may be 0.
            if (!shell::ReadNumber(
                    value, key, {key == "limit" ? 1 : 0, std::numeric_limits<std::int64_t>::max()}, n, why))
                return Error(400, why);
            // Cut down to kMaxList before the cast, so a 64-bit number cannot overflow the int. A
            // limit that is too large is lowered, not refused.
            if (key == "limit")
                f.limit = static_cast<int>(std::min<std::int64_t>(n, shell::BackupStore::kMaxList));
            else
                (key == "from" ? f.from : f.to) = n;
        } else {
            return Error(400, "unknown filter \"" + shell::Echo(key) + "\"; use node, name, from, to, limit");
        }
    }
    // Checked after the loop because the two may come in either order. Equal ends are accepted.
    if (f.from && f.to && *f.from > *f.to)
        return Error(400, "the range is reversed: \"from\" is after \"to\"");
    auto rows = store->List(f);
    if (!rows) return Error(500, rows.Reason());
    json list = json::array();
    // A listing may be long, and so may the site: each node's id is looked up once.
    std::unordered_map<std::string, int> ids;
    for (const shell::HostNode& n : s.app->Nodes()) ids.emplace(n.key, n.id);
    for (const shell::StoredBackup& b : *rows) {
        // The backups of a node that has left the site are still listed, with 0 as the node; their
        // nodeKey tells whose they were.
        const auto id = ids.find(b.nodeKey);
        list.push_back(EntryJson(id != ids.end() ? id->second : 0, b));
    }
    return JsonOk(list);
}

// The backup comes from the body or is read from the node now. Both ways meet in the same Backup,
// which is then written out and stored.
HttpResult SiteApi::BackUpNode(const Services& s, const Call& c) {
    shell::BackupStore* store = s.app->Backups();
    if (store == nullptr) return Error(404, kNoBackups);
    json body;
    HttpResult error;
    if (!BodyObject(c.body, "a backup takes {\"name\", \"note\"}, and \"backup\" to upload one", body, error))
        return error;
    const std::string who = c.Who("backup");
    // The name starts as the node's own, and TextField replaces it if the body gives one. The id
    // stays 0 until the store has assigned one.
    shell::StoredBackup entry{0, c.node->key, c.node->node->Name(), s.app->Clock().WallMillis(), who, {}, {}};
    if (!TextField(body, "name", entry.name, error) || !TextField(body, "note", entry.note, error))
        return error;
    shell::Backup backup;
    if (body.contains("backup")) {
        // Uploaded: checked as a restore checks it, so that what is kept can be restored.
        std::string why;
        if (!shell::ParseBackup(body["backup"], backup, why))
            return Error(400, "the backup is refused: " + why);
        // 409 and not 400: the backup is well formed but does not suit this node.
        if (std::string misfit = Fits(backup, *c.node); !misfit.empty())
            return Error(409, "the backup is refused: " + misfit);
    } else if (!ReadNode(*c.node, who.c_str(), backup, error)) {
        return error;
    }
    // Written from the parsed backup and not from the uploaded text, so uploads and backups read
    // here are kept in the same form.
    entry.document = shell::BackupJson(backup).dump();
    auto id = store->Add(entry);
    if (!id) return Error(500, id.Reason());
    entry.id = *id;
    return JsonOk(EntryJson(c.node->id, entry));
}

HttpResult SiteApi::BackUpSite(const Services& s, const Call& c) {
    return s.site->StartSiteBackup(c.body, c.Who("backup"));
}

// Prepares and launches the job; the nodes are read later, one BackupStep for each. The answer
// therefore tells that the job was started, not that the backups were kept.
HttpResult SiteApi::StartSiteBackup(const std::string& body, const std::string& who) {
    if (app_.Backups() == nullptr) return Error(404, kNoBackups);
    json j;
    HttpResult error;
    auto job = std::make_shared<ApplyJob>();
    if (!BodyObject(body, "a backup of the site takes {\"name\", \"note\"}", j, error) ||
        !TextField(j, "name", job->name, error) || !TextField(j, "note", job->note, error))
        return error;
    job->kind = "backup";
    job->who = who;
    for (const shell::HostNode& n : app_.Nodes()) {
        if (n.node->ProgramId() != sim::kRx4ProgramId) continue;  // the host knows no other device's NVs
        job->nodes.push_back(n.id);
        // A node counts as one unit of progress, which BackupStep marks done whether or not its
        // backup was kept.
        job->state[n.id].total = 1;
    }
    if (job->nodes.empty()) return Error(409, "the site has no node this host can back up");
    job->parallel = 8;
    return Launch(job, "a backup of the site");
}

// Runs for one node of a site backup. Reading the node and storing the backup are done without the
// job's mutex, which is taken at the end to publish the outcome, so that whoever looks at the job
// does not wait for a slow node. A failure stays with its node and is not passed on.
void SiteApi::BackupStep(ApplyJob& job, int id) {
    shell::HostNode& node = *app_.FindNode(id);
    shell::Backup backup;
    std::string why;
    // 0 stands for nothing kept; failed and result below both follow from it. The reason is in
    // why, whether the reading or the storing failed.
    std::int64_t kept = 0;
    if (shell::TakeBackup(*node.channel, job.who.c_str(), backup, why)) {
        // A name given for the job goes to the backup of each node; without one, each gets the
        // name of its node.
        const std::string name = job.name.empty() ? node.node->Name() : job.name;
        auto added = app_.Backups()->Add({0, node.key, name, app_.Clock().WallMillis(), job.who, job.note,
                                          shell::BackupJson(backup).dump()});
        if (added)
            kept = *added;
        else
            why = added.Reason();
    }
    std::lock_guard lock(job.mutex);
    ApplyJob::NodeState& state = job.state[id];
    state.done = 1;
    state.backup = kept;
    state.failed = kept == 0;
    state.result = kept != 0 ? "kept as backup " + std::to_string(kept) : why;
}

// DELETE removes the backup, and any other method routed here downloads it.
HttpResult SiteApi::StoredBackup(const Services& s, const Call& c) {
    shell::BackupStore* store = s.app->Backups();
    if (store == nullptr) return Error(404, kNoBackups);
    if (c.method == "DELETE") {
        // As with Get, the outer result says whether the store worked and the inner one whether
        // the backup was there.
        auto gone = store->Delete(c.number);
        if (!gone) return Error(500, gone.Reason());
        if (!*gone) return Error(404, "no backup " + std::to_string(c.number));
        return JsonOk({{"deleted", c.number}});
    }
    shell::StoredBackup entry;
    shell::Backup backup;
    HttpResult error;
    // KeptBackup also parses the document, so the plain json::parse below, which throws on bad
    // text, gets one that has been read before.
    if (!KeptBackup(*store, c.number, entry, backup, error)) return error;
    // A download: the document as it was kept, which a restore or an upload takes back.
    HttpResult r = JsonOk(json::parse(entry.document));
    // Makes a browser save the answer as a file: backup 7 becomes backup-7.json. The file name is
    // built from the id and not from the backup's name, which is free text and could break the
    // header.
    r.headers.push_back(
        {"Content-Disposition", "attachment; filename=\"backup-" + std::to_string(entry.id) + ".json\""});
    return r;
}

// The steps go from cheap to binding: load the backup, find its node, check that it fits, claim
// the node, and write last. A refusal before RestoreNode has changed nothing on the node.
HttpResult SiteApi::RestoreBackup(const Services& s, const Call& c) {
    shell::BackupStore* store = s.app->Backups();
    if (store == nullptr) return Error(404, kNoBackups);
    json body;
    HttpResult error;
    if (!BodyObject(c.body, "a restore of a kept backup takes {\"node\": a node id}, or nothing", body,
                    error))
        return error;
    shell::StoredBackup entry;
    shell::Backup backup;
    if (!KeptBackup(*store, c.number, entry, backup, error)) return error;
    // The node is found by its key, as ids are those of the present site. For a key that is gone
    // NodeIdOf gives 0, which must not be the id of a node.
    shell::HostNode* node = BodyNode(*s.app, body, s.app->FindNode(NodeIdOf(*s.app, entry.nodeKey)), error);
    // Null has two causes. If the body named a node, BodyNode has already set the error; if not,
    // the backup's own node is gone and the 409 is made here.
    if (node == nullptr) {
        if (!body.contains("node"))
            error = Error(409, "the node of backup " + std::to_string(entry.id) + " (" +
                                   shell::Echo(entry.nodeKey) +
                                   ") is no longer in the site; name the node to restore it to");
        return error;
    }
    if (std::string misfit = Fits(backup, *node); !misfit.empty())
        return Error(409, "the backup is refused: " + misfit);
    // The claim lasts as long as this object, so it has to be a named local that lives until
    // RestoreNode has returned.
    const shell::JobOnNode hold(s.app->Writers(), node->id);
    if (!hold.Held()) return Error(409, "the restore is refused: " + SheetOpen(*node));
    return s.site->RestoreNode(*node, backup.values, c.Who("restore"));
}

// Reads the nodes and writes none of them. It goes through the checks that the real restore or
// apply makes, so that most refusals show up here already. An apply may cover many nodes, a
// restore has one.
HttpResult SiteApi::Preview(const Services& s, const Call& c) {
    const json body = json::parse(c.body, nullptr, false);
    const char* takes =
        "a preview takes {\"node\": id, \"backup\": a backup} or {\"entry\": a kept backup's id, \"node\"} "
        "for a restore, or {\"apply\": what POST /api/apply takes}";
    if (!body.is_object()) return Error(400, takes);
    const std::string who = c.Who("compare");
    HttpResult error;
    json nodes = json::array();
    if (body.contains("apply")) {
        // This job is not launched; CheckApply fills it in, and the nodes and values it would
        // write are taken from it.
        ApplyJob job;
        // CheckApply takes the text of a request body, so the part under "apply" is turned back
        // into text. A status of 200 means accepted.
        if (HttpResult refused = s.site->CheckApply(body["apply"].dump(), job); refused.status != 200)
            return refused;
        // Each node as the apply would write it: a table's row of its own over the backup's NVs.
        for (int id : job.nodes) nodes.push_back(PreviewNode(*s.app->FindNode(id), job.ValuesOf(id), who));
    } else if (body.contains("backup") || body.contains("entry")) {
        shell::Backup backup;
        // Stays null for a backup sent in the body, which names no node of the site, so "node" is
        // required with it. If the body has both "entry" and "backup", the entry is used.
        shell::HostNode* fallback = nullptr;
        if (body.contains("entry")) {
            shell::BackupStore* store = s.app->Backups();
            if (store == nullptr) return Error(404, kNoBackups);
            int id = 0;
            std::string why;
            if (!shell::ReadNumber(body["entry"], "entry", {}, id, why)) return Error(400, why);
            shell::StoredBackup entry;
            if (!KeptBackup(*store, id, entry, backup, error)) return error;
            fallback = s.app->FindNode(NodeIdOf(*s.app, entry.nodeKey));
        } else if (std::string why; !shell::ParseBackup(body["backup"], backup, why)) {
            return Error(400, "the backup is refused: " + why);
        }
        shell::HostNode* node = BodyNode(*s.app, body, fallback, error);
        if (node == nullptr) return body.contains("node") ? error : Error(400, takes);
        if (std::string misfit = Fits(backup, *node); !misfit.empty())
            return Error(409, "the backup is refused: " + misfit);
        nodes.push_back(PreviewNode(*node, backup.values, who));
    } else {
        return Error(400, takes);
    }
    std::size_t changes = 0;
    // A node that could not be read has no "differences" and adds 0, so "changes": 0 means no
    // change only where no node has an "error".
    for (const json& n : nodes) changes += n.value("differences", json::array()).size();
    return JsonOk({{"nodes", nodes}, {"changes", changes}});
}

HttpResult SiteApi::Undo(const Services& s, const Call& c) {
    return s.site->StartUndo(c.number, c.body, c.Who("undo"));
}

// Checks that the job can be undone, claims it through its undoing field, and launches a second
// job that runs UndoStep for each node. undoing is 0 when no undo is under way, -1 while one is
// being started, and the id of the undo job after that.
HttpResult SiteApi::StartUndo(int id, const std::string& body, const std::string& who) {
    if (app_.Audit() == nullptr)
        return Error(409, "this host keeps no audit log: there is nothing to undo from");
    json j;
    HttpResult error;
    if (!BodyObject(body, "an undo takes {\"force\": true or false}, or nothing", j, error)) return error;
    if (j.contains("force") && !j["force"].is_boolean()) return Error(400, "\"force\" is true or false");
    const std::shared_ptr<ApplyJob> done = FindJob(id);
    if (!done) return Error(404, "no job " + std::to_string(id));
    auto undo = std::make_shared<ApplyJob>();
    undo->kind = "undo";
    undo->undoOf = id;
    undo->who = who;
    // The type was checked above, as value() throws when the field is there but is not a boolean.
    undo->force = j.value("force", false);
    {
        // Held from the first check until undoing is set, so that of two undos asked for at once
        // the second finds the claim of the first.
        std::lock_guard lock(done->mutex);
        const std::string job = "job " + std::to_string(id);
        if (!done->finished) return Error(409, job + " is still running: undo it once it has finished");
        if (done->kind == "backup") return Error(409, job + " backed up the site: it wrote nothing to undo");
        // At -1 the undo has no id to name yet, so the message leaves it out.
        if (done->undoing != 0)
            return Error(409, job + " is being undone" +
                                  (done->undoing > 0 ? " by job " + std::to_string(done->undoing) : ""));
        if (done->undoneBy != 0)
            return Error(409, job + " was undone by job " + std::to_string(done->undoneBy));
        // A node an undo has written back already is not undone twice.
        for (int node : done->nodes) {
            if (done->undone.count(node) != 0) continue;
            std::vector<std::string> refs;
            for (const shell::NvResult& r : done->state[node].report.results) {
                if (Undoable(r)) refs.push_back(r.ref);
            }
            // A node the job did not change gets no step, and does not keep the job from counting
            // as undone later.
            if (refs.empty()) continue;
            undo->nodes.push_back(node);
            // A first figure, one for each write. UndoStep replaces it with the number of NVs,
            // which is smaller when the job wrote an NV twice.
            undo->state[node].total = refs.size();
            undo->refs[node] = std::move(refs);
        }
        if (undo->nodes.empty()) return Error(409, job + " wrote nothing to undo");
        // Taken before the undo is queued, which may end before it is known as started.
        done->undoing = -1;
    }
    // Each refusal after the claim has to go through here; one that did not would leave undoing at
    // -1, and the job could not be undone again. It locks the mutex itself, so it is called after
    // the block above has released it.
    const auto release = [&](HttpResult answer) {
        std::lock_guard lock(done->mutex);
        done->undoing = 0;
        return answer;
    };
    // An open sheet on one node refuses the whole undo, before anything is queued or written.
    for (int node : undo->nodes) {
        if (app_.Writers().SheetOpen(node))
            return release(Error(409, "the undo is refused: " + SheetOpen(*app_.FindNode(node))));
    }
    undo->parallel = 8;
    HttpResult started = Launch(undo, "the undo");
    if (started.status != 200) return release(std::move(started));
    std::lock_guard lock(done->mutex);
    // If UndoFinished has already put undoing back to 0, storing the id now would leave the job
    // marked as being undone for good.
    if (done->undoing == -1) done->undoing = undo->id;  // unless it has ended already
    return started;
}

// Undoes the job on one node: fetches the audit entries of its writes, works out the values from
// before, makes sure nobody has changed them since unless forced, and writes them back. It returns
// nothing; a refusal or the report goes into the node's state in the job.
void SiteApi::UndoStep(ApplyJob& job, int id) {
    shell::HostNode& node = *app_.FindNode(id);
    std::vector<std::string> refs;
    {
        std::lock_guard lock(job.mutex);
        // Copied under the lock, so that the audit log can be searched without holding it.
        refs = job.refs[id];
    }
    const auto refuse = [&](std::string why) {
        std::lock_guard lock(job.mutex);
        job.state[id].failed = true;
        job.state[id].result = std::move(why);
    };
    std::string error;
    const std::vector<shell::AuditEntry> entries = app_.Audit()->ByRefs(refs, error);
    if (!error.empty()) return refuse(error);
    const std::string of = "job " + std::to_string(job.undoOf);
    // Entries that are gone are missing from the result: 5 refs with 3 entries means that 2 writes
    // cannot be undone. With force the rest is written back all the same.
    if (entries.size() < refs.size() && !job.force)
        return refuse("refused: " + std::to_string(refs.size() - entries.size()) + " of the writes of " + of +
                      " to this node are no longer in the audit log; undo with force to write back the rest");
    // What each NV held before the job wrote it, and what the job left there.
    std::map<int, sim::Bytes> before, after;
    for (const shell::AuditEntry& e : entries) {
        // Left out are reads, failed writes, and writes whose earlier value is unknown or of
        // another length and so cannot be put back.
        if (e.op != "write" || e.result != 0 || !e.before || e.before->size() != e.bytes.size()) continue;
        // emplace keeps the first value and the assignment keeps the last. If the job took NV 7
        // from A to B and then to C, before holds A and after holds C. This needs the entries in
        // the order in which they were written.
        before.emplace(e.nv, *e.before);
        after[e.nv] = e.bytes;
    }
    if (before.empty()) return refuse("the audit log holds no value from before " + of + " for this node");
    if (!job.force) {
        // An NV that changed again since is someone else's setting now: it is not undone unasked.
        std::string changed;
        // All NVs are checked before the first is written, so a refusal leaves the node as it is,
        // and the message names each NV that changed instead of just the first.
        for (const auto& [nv, value] : after) {
            sim::Bytes now;
            if (!node.channel->Read(job.who.c_str(), nv, now))
                return refuse("NV " + std::to_string(nv) + " could not be read" +
                              (node.channel->Offline() ? ": the node is offline" : ""));
            if (now == value) continue;
            const sim::NvInfo* info = sim::Rx4Nv(nv);
            changed += (changed.empty() ? "" : "; ") + std::string("NV ") + std::to_string(nv) + " (" +
                       (info != nullptr ? info->name : "") + ") " +
                       shell::ShortChange(shell::ChangedFields(nv, value, now));
        }
        if (!changed.empty())
            return refuse("refused: changed since " + of + " wrote it: " + changed +
                          "; undo with force to write back the values from before " + of + " anyway");
    }
    // The callback counts progress as results come in. An NV that was not written, for instance
    // after a cancel, is not counted, so done can stay below total.
    shell::WriteReport report = shell::WriteVerified(*node.channel, job.who.c_str(), before, &job.cancel,
                                                     [&](const shell::NvResult& r) {
                                                         if (r.outcome == shell::NvOutcome::NotWritten)
                                                             return;
                                                         std::lock_guard lock(job.mutex);
                                                         ++job.state[id].done;
                                                     });
    // Taken now because the report is moved into the job's state below and must not be read after
    // that.
    const bool verified = report.Success();
    {
        std::lock_guard lock(job.mutex);
        job.state[id].total = before.size();
        job.state[id].report = std::move(report);
    }
    // Looked up after the lock on this job is released, so the two jobs' mutexes are not held
    // together. The node is marked when its whole report is a success; otherwise a later undo
    // takes it up again. The job may be gone by now, and then there is nothing to mark.
    if (const std::shared_ptr<ApplyJob> undone = FindJob(job.undoOf); undone && verified) {
        std::lock_guard lock(undone->mutex);
        undone->undone.insert(id);
    }
}

// Ends the claim StartUndo made, whatever the outcome, so that an undo that reached some of the
// nodes can be followed by another for the rest.
void SiteApi::UndoFinished(const ApplyJob& undo) {
    const std::shared_ptr<ApplyJob> of = FindJob(undo.undoOf);
    if (!of) return;
    std::lock_guard lock(of->mutex);
    of->undoing = 0;
    // Undone once every node it wrote has been written back.
    bool all = true;
    // If the job wrote to nodes 1 and 2 but changed nothing on 3, marks on 1 and 2 are enough.
    // With 1 alone undoneBy stays as it was, and the next undo takes just node 2.
    for (int node : of->nodes) {
        for (const shell::NvResult& r : of->state[node].report.results) {
            if (Undoable(r) && of->undone.count(node) == 0) all = false;
        }
    }
    if (all) of->undoneBy = undo.id;
}

}  // namespace web
