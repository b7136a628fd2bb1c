// Named users: their store in the state file (tokens kept only as salted hashes, a removal seen at once by
// another connection), the tokens the server lets in, what each role may do through the API, and the audit
// log naming the person and the tool.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "shell/backup_store.h"
#include "shell/host_app.h"
#include "shell/users.h"
#include "sim/state_store.h"
#include "support/site_api_call.h"
#include "support/site_work.h"
#include "support/test_dir.h"
#include "web/access.h"
#include "web/routes.h"
#include "web/site_api.h"

using nlohmann::json;

namespace {

// Checks the user store, the token check and the API's role rules against real SQLite files in a
// directory made for the test. The first tests open the store directly, at times through two
// connections to one file, and compare what one writes with what the other finds. The later ones
// put an audit log, a backup store, a host and its site API on top, then send requests through the
// dispatcher with the user already filled in, so roles are tested apart from tokens. Jobs wait on
// a queued executor that a test drains with RunUntilIdle, and the audit log is read back through
// the same API to see whose name it holds.
struct UsersTest : ::testing::Test {
    void SetUp() override {
        dir = support::MakeTestDir("users");
        // Only the path is formed here. The file comes into being with the first store a test
        // opens on it, which lets one test create it through sim::StateStore before a user store
        // sees it.
        path = (dir / "state.db").string();
    }
    // A test's own stores are locals of its body, so they are gone before this removes the files
    // under them, the WAL included.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Each call opens another connection to the same file, so two calls give two independent
    // stores. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value; a caller gets null on failure and must stop there itself.
    std::unique_ptr<shell::UserStore> Store() {
        sim::Result<std::unique_ptr<shell::UserStore>> store = shell::UserStore::Open(path);
        EXPECT_TRUE(store) << store.Reason();
        return store ? std::move(*store) : nullptr;
    }
    // Hands back the token in clear, the form a client presents. A failed Add is recorded as a
    // test failure and gives an empty string.
    std::string Add(shell::UserStore& store, const std::string& name, shell::Role role) {
        const sim::Result<std::string> token = store.Add(name, role);
        EXPECT_TRUE(token) << token.Reason();
        return token ? *token : std::string();
    }
    // Every byte of the state file and its WAL.
    std::string FileBytes() const {
        std::string all;
        // In WAL mode a committed row can sit in the -wal file until a checkpoint, so a search of
        // the main file alone could miss it. A file that is not there adds no bytes.
        for (const std::string& f : {path, path + "-wal"}) {
            std::ifstream in(f, std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    }

    std::filesystem::path dir;
    std::string path;
};

}  // namespace

TEST_F(UsersTest, UsersAreAddedListedAndRemovedAndTheFileKeepsNoToken) {
    const auto store = Store();
    ASSERT_NE(store, nullptr);
    const std::string anna = Add(*store, "anna", shell::Role::Technician);
    // The name has a dot, an underscore, a digit and a hyphen, so the punctuation that names may
    // hold is shown to be accepted as well as stored unchanged.
    const std::string vera = Add(*store, "vera.k_2-b", shell::Role::Viewer);
    // 64 lowercase hex digits, that is 32 bytes written out.
    EXPECT_EQ(anna.size(), 64u);
    EXPECT_EQ(anna.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(anna, vera);

    const sim::Result<std::vector<shell::User>> list = store->List();
    ASSERT_TRUE(list) << list.Reason();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].name, "anna");
    EXPECT_EQ((*list)[0].role, shell::Role::Technician);
    EXPECT_GT((*list)[0].created, 0);
    EXPECT_EQ((*list)[1].name, "vera.k_2-b");
    EXPECT_EQ((*list)[1].role, shell::Role::Viewer);

    // Each token finds its own user; one that differs in its last digit, a prefix or nothing finds no one.
    EXPECT_EQ(store->Find(anna)->name, "anna");
    EXPECT_EQ(store->Find(vera)->role, shell::Role::Viewer);
    // The changed digit is still a hex digit and the length is still 64, so this token is well
    // formed and can be refused only by comparing it. The others in the list have 63, 65 and 0
    // characters.
    std::string near = anna;
    near.back() = near.back() == '0' ? '1' : '0';
    for (const std::string& wrong : {near, anna.substr(0, 63), anna + "0", std::string()})
        EXPECT_FALSE(store->Find(wrong)) << wrong;

    // Neither the token nor its plain SHA-256 is in the file: the hash is salted.
    const std::string bytes = FileBytes();
    EXPECT_EQ(bytes.find(anna), std::string::npos);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Declared before the statement, so the statement is destroyed first: SQLite does not close a
    // connection that still has unfinalized statements.
    const sqlite::Connection db(raw);
    // On a BLOB, length() counts bytes: 16 of salt and 32 of hash, the size of a SHA-256 digest.
    // hex() turns the hash into text that a set can hold.
    sqlite::Statement rows(raw, "SELECT length(salt), length(hash), hex(hash) FROM user");
    std::set<std::string> hashes;
    while (rows.Step()) {
        EXPECT_EQ(rows.Int(0), 16);
        EXPECT_EQ(rows.Int(1), 32);
        hashes.insert(rows.Text(2));
    }
    // Also proves that the loop saw rows; with an empty table the checks inside it would have
    // passed without running.
    EXPECT_EQ(hashes.size(), 2u);

    ASSERT_TRUE(store->Remove("anna"));
    EXPECT_FALSE(store->Find(anna));
    EXPECT_EQ(store->Find(vera)->name, "vera.k_2-b");
    // A second removal is an error with a reason, not a silent success, so a mistyped name is
    // noticed.
    const sim::Result<bool> again = store->Remove("anna");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.Reason(), "there is no user \"anna\"");
}

TEST_F(UsersTest, BadNamesAndANameTakenAreRefusedAndSayWhy) {
    const auto store = Store();
    ASSERT_NE(store, nullptr);
    // Taken first, so that the first case below meets a name already in use.
    Add(*store, "anna", shell::Role::Viewer);
    // Each reason is matched as a part of the message. 65 characters is one past the limit. "anna
    // via api" matters because the audit log joins person and tool in just that form, so a name
    // with spaces could be mistaken for such a pair.
    const struct {
        std::string name;
        const char* why;
    } cases[] = {
        {"anna", "there is a user \"anna\" already"},
        {"", "1 to 64 characters"},
        {std::string(65, 'a'), "1 to 64 characters"},
        {"anna via api", "letters, digits, '-', '_' and '.' only"},
        {"an/na", "letters, digits"},
        {"ånna", "letters, digits"},
        {"a\nb", "letters, digits"},
    };
    for (const auto& c : cases) {
        const sim::Result<std::string> r = store->Add(c.name, shell::Role::Technician);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.Reason().find(c.why), std::string::npos) << r.Reason();
    }
    // None of the refused calls left a row behind.
    EXPECT_EQ(store->List()->size(), 1u);
    // The refused Add asked for Technician, so an Add that overwrote the row would show here.
    EXPECT_EQ(store->List()->front().role, shell::Role::Viewer) << "the user taken keeps their role";
}

// The serving host and `rx4host user` are two connections to one file: what one adds or removes, the other
// sees at its next look-up.
TEST_F(UsersTest, ARemovalByAnotherConnectionRevokesTheTokenAtOnce) {
    // Both connections are open before the user exists, so neither can have read the user while
    // opening.
    const auto serving = Store();
    const auto command = Store();
    ASSERT_TRUE(serving && command);
    EXPECT_TRUE(serving->List()->empty());
    const std::string token = Add(*command, "anna", shell::Role::Technician);
    // Shows that the token was good a moment ago, so the refusal below can come only from the
    // removal.
    ASSERT_TRUE(serving->Find(token));
    ASSERT_TRUE(command->Remove("anna"));
    EXPECT_FALSE(serving->Find(token));
    // Added again under the same name, the user has a new token; the old one stays refused.
    const std::string fresh = Add(*command, "anna", shell::Role::Viewer);
    EXPECT_FALSE(serving->Find(token));
    EXPECT_EQ(serving->Find(fresh)->role, shell::Role::Viewer);
}

TEST_F(UsersTest, AStateFileFromBeforeUsersKeepsItsSettings) {
    std::string error;
    {
        // The inner scope closes the state store before the user store opens the same file, as
        // when a host that had no users is started again.
        const auto state = sim::StateStore::Open(path, error);
        ASSERT_NE(state, nullptr) << error;
        ASSERT_TRUE(state->Save("Room 1", 35, {0x09, 0x60}));
    }
    const auto store = Store();
    ASSERT_NE(store, nullptr);
    // Writing a user, not just opening the store, is what must leave the saved settings alone.
    Add(*store, "anna", shell::Role::Viewer);
    const auto state = sim::StateStore::Open(path, error);
    ASSERT_NE(state, nullptr) << error;
    const auto values = state->Load("Room 1", error);
    ASSERT_TRUE(values) << error;
    EXPECT_EQ(values->at(35), (sim::Bytes{0x09, 0x60}));
    // A file of another program is not taken for a state file.
    const std::string other = (dir / "other.db").string();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &raw), SQLITE_OK);
    // The table makes SQLite write the file out, with an application_id in its header that marks
    // it as another program's.
    sqlite3_exec(raw, "PRAGMA application_id=7; CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    // Closed first, so the refusal below is due to what the file holds and not to a lock.
    sqlite3_close(raw);
    EXPECT_FALSE(shell::UserStore::Open(other));
}

TEST_F(UsersTest, TheRunsTokenIsTheOwnersAndAUsersTokenIsTheirs) {
    const auto store = Store();
    ASSERT_NE(store, nullptr);
    const std::string vera = Add(*store, "vera", shell::Role::Viewer);
    // The access check holds a plain pointer to the store, which stays owned by the test and must
    // outlive it. The run's token and its owner's name are passed in here; other users come from
    // the store.
    const web::Access access("127.0.0.1", 8080, "s3cret", "olav", store.get());
    // A token can come in the Authorization header, in the query or as an offered protocol that
    // starts with "token.". The role is not looked at in the refused cases. The row with "Bearer
    // nope" also offers an empty token in the other two places, which must not match anything.
    const struct {
        std::string authorization, query;
        std::vector<std::string_view> protocols;
        const char* user;  // "" for refused
        shell::Role role;
    } cases[] = {
        {"Bearer s3cret", "", {}, "olav", shell::Role::Technician},
        {"", "token=" + vera, {}, "vera", shell::Role::Viewer},
        {"Bearer " + vera, "", {}, "vera", shell::Role::Viewer},
        {"", "", {"rx4", "token.s3cret"}, "olav", shell::Role::Technician},
        {"Bearer nope", "token=", {"token."}, "", shell::Role::Technician},
        {"", "", {}, "", shell::Role::Technician},
    };
    for (const auto& c : cases) {
        std::vector<std::string_view> offered;
        std::vector<std::string> texts;
        for (std::string_view p : c.protocols) offered.push_back(p);
        const auto who = access.Authorise(c.authorization, c.query, offered);
        if (*c.user == '\0') {
            EXPECT_FALSE(who) << c.authorization << " " << c.query;
            continue;
        }
        ASSERT_TRUE(who) << c.authorization << " " << c.query;
        EXPECT_EQ(who->user.name, c.user);
        EXPECT_EQ(who->user.role, c.role);
    }
    ASSERT_TRUE(store->Remove("vera"));
    // The same access object took this token before the removal, so it must ask the store again
    // instead of remembering its answer.
    EXPECT_FALSE(access.UserOf(vera));
    // The owner's token is not a row of the store, so removing users does not touch it.
    EXPECT_EQ(access.UserOf("s3cret")->name, "olav");
}

namespace {

// A host of two RX4_2c rooms with an audit log, kept backups and the site's API on the test's queued
// executor.
struct UserApiTest : UsersTest {
    // The audit log and the backup store are opened before the host, since the host's options take
    // plain pointers to them. A failed ASSERT here makes gtest skip the test's body but still run
    // TearDown, where resetting a null pointer does no harm.
    void SetUp() override {
        UsersTest::SetUp();
        std::string error;
        audit = shell::AuditLog::Open((dir / "audit.db").string(), error);
        ASSERT_NE(audit, nullptr) << error;
        shell::HostOptions options;
        for (int i = 1; i <= 2; ++i)
            options.site.push_back({"Room " + std::to_string(i), sim::kRx4ProgramId, {}, {}});
        options.audit = audit.get();
        auto store = shell::BackupStore::Open((dir / "backups.db").string());
        ASSERT_TRUE(store) << store.Reason();
        backups = std::move(*store);
        options.backups = backups.get();
        options.workClock = &clock;
        app = std::make_unique<shell::HostApp>(options);
        api = std::make_unique<web::SiteApi>(*app, nullptr, executor);
    }
    // Taken down in the reverse of the order built: the API refers to the host, and the host was
    // given pointers to the backup store and the audit log. The directory goes last, once the
    // databases in it are closed.
    void TearDown() override {
        api.reset();
        app.reset();
        backups.reset();
        audit.reset();
        UsersTest::TearDown();
    }
    // A request of that user, answered as the server answers it.
    web::HttpResult Call(const shell::User& user, const std::string& method, const std::string& target,
                         const std::string& body = {}) {
        web::ApiRequest r = test::RequestOf(method, target, body);
        // The user is set directly, so no token or access check is involved and the answer depends
        // on the role alone.
        r.user = user;
        // The request is moved into the dispatcher, so this callback can run only once for each
        // call.
        return test::AnswerOf(executor, target, [&](auto done) {
            web::Dispatch({app.get(), api.get(), nullptr}, std::move(r), std::move(done));
        });
    }
    // Reads as anna. Reading the log adds no entry of its own, which the exact counts below rely
    // on.
    json Log(const std::string& query) {
        const web::HttpResult r = Call(anna, "GET", "/api/log?" + query);
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body);
    }

    // These two are in no store; the dispatcher takes the name and role from the request as given.
    const shell::User anna{"anna", shell::Role::Technician, 1};
    const shell::User vera{"vera", shell::Role::Viewer, 1};
    // Must stay above the executor, which is built with a reference to it.
    test::VirtualWorkClock clock;
    test::QueuedExecutor executor{clock};
    std::unique_ptr<shell::AuditLog> audit;
    std::unique_ptr<shell::BackupStore> backups;
    std::unique_ptr<shell::HostApp> app;
    std::unique_ptr<web::SiteApi> api;
};

// A body that each writing route takes, so that the technician's request gets past its checks.
std::string BodyFor(std::string_view method, std::string_view pattern, const std::string& backup) {
    // Limited to PUT because DELETE shares the pattern and needs no body; it falls through to the
    // empty one at the end.
    if (pattern == "/api/nodes/{id}/nv/{nv}" && method == "PUT") return R"({"hex":"0960"})";
    if (pattern == "/api/nodes/{id}/faults") return R"({"offline":false})";
    if (pattern == "/api/nodes/{id}/calendars/{calendar}") return R"({"holiday":false})";
    if (pattern == "/api/nodes/{id}/config" || pattern == "/api/nodes/{id}/compare") return backup;
    // The backup is already JSON text, so it is spliced in as an object and not quoted as a
    // string.
    if (pattern == "/api/apply") return R"({"backup":)" + backup + R"(,"nodes":[2]})";
    if (pattern == "/api/sync") return R"({"nodes":[2]})";
    if (pattern == "/api/preview") return R"({"node":1,"backup":)" + backup + "}";
    return {};
}

}  // namespace

// Every route of the table, as a viewer and as a technician: a viewer is refused (403) exactly the routes
// that change a node or the host's state, and nothing they ask reaches a node; a technician is refused none.
TEST_F(UserApiTest, AViewerIsRefusedEveryRouteThatChangesSomethingAndATechnicianNone) {
    const web::HttpResult backup = Call(anna, "GET", "/api/nodes/1/config");
    ASSERT_EQ(backup.status, 200) << backup.body;
    // Gives the {job} routes a real job to name, and it is run to its end before the loop starts.
    const int job =
        json::parse(Call(anna, "POST", "/api/apply", BodyFor("POST", "/api/apply", backup.body)).body)["job"]
            .get<int>();
    executor.RunUntilIdle();
    // Gives the {backup} routes a kept backup to name.
    const web::HttpResult kept = Call(anna, "POST", "/api/nodes/1/backups");
    ASSERT_EQ(kept.status, 200) << kept.body;
    const std::string keptId = std::to_string(json::parse(kept.body)["id"].get<int>());
    // Written as method and unfilled pattern, the same form the loop builds. A new route that
    // changes something must be added here, or the comparison at the end fails. POST /api/preview
    // is left out on purpose: it only reads, so a viewer may use it.
    const std::set<std::string> changing = {
        "PUT /api/nodes/{id}/nv/{nv}",
        "DELETE /api/nodes/{id}/nv/{nv}",
        "DELETE /api/nodes/{id}/log",
        "PUT /api/nodes/{id}/faults",
        "PUT /api/nodes/{id}/calendars/{calendar}",
        "PUT /api/nodes/{id}/config",
        "POST /api/apply",
        "DELETE /api/jobs/{job}",
        "POST /api/jobs/{job}/retry",
        "POST /api/sync",
        "POST /api/jobs/{job}/undo",
        "POST /api/backups",
        "POST /api/nodes/{id}/backups",
        "DELETE /api/backups/{backup}",
        "POST /api/backups/{backup}/restore",
    };
    // A copy of the value, so it survives the writes made in the loop.
    const sim::Bytes before = *app->FindNode(1)->node->Read(35);
    std::set<std::string> refused;
    for (const web::Route& route : web::Routes()) {
        std::string target(route.pattern);
        // Fills in the pattern: "/api/nodes/{id}/nv/{nv}" becomes "/api/nodes/1/nv/35". A
        // placeholder that the pattern lacks is passed over.
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"{id}", "1"},
                                          {"{nv}", "35"},
                                          {"{calendar}", "1"},
                                          {"{backup}", keptId},
                                          {"{job}", std::to_string(job)}}) {
            if (const std::size_t at = target.find(name); at != std::string::npos)
                target.replace(at, name.size(), value);
        }
        // These two routes need a query, without which a viewer's request would fail for a reason
        // other than the role.
        if (target == "/api/compare") target += "?a=1&b=2";
        if (target == "/api/report") target += "?nodes=1";
        const std::string what = std::string(route.method) + " " + std::string(route.pattern);
        const std::string body = BodyFor(route.method, route.pattern, backup.body);
        // The viewer asks first, while whatever a DELETE would remove is still there. After the
        // technician's turn it may be gone.
        const web::HttpResult asViewer = Call(vera, std::string(route.method), target, body);
        if (asViewer.status == 403) {
            refused.insert(what);
            EXPECT_NE(asViewer.body.find("vera is a viewer"), std::string::npos) << asViewer.body;
        } else {
            // A route that is open to viewers must really succeed, so a 404 or a 400 cannot pass
            // for permission.
            EXPECT_LT(asViewer.status, 300) << what << ": " << asViewer.body;
        }
        const web::HttpResult asTechnician = Call(anna, std::string(route.method), target, body);
        // Other errors are let through, since an earlier route may have removed the job or backup
        // named here. Only a refusal of the person counts.
        EXPECT_NE(asTechnician.status, 403) << what;
        EXPECT_NE(asTechnician.status, 401) << what;
        // The technician's PUT of NV 35 is undone, so that the viewer's next request finds it as it was.
        if (what == "PUT /api/nodes/{id}/nv/{nv}") app->FindNode(1)->node->Put(35, before);
        // Lets the work the technician started finish, so the next route does not meet a job still
        // running.
        executor.RunUntilIdle();
    }
    // Equality works both ways: it fails for a writing route left open to viewers and for a
    // reading route closed to them.
    EXPECT_EQ(refused, changing);
    // The status codes show what the viewer was told; this shows that nothing reached a node in
    // spite of them.
    EXPECT_TRUE(Log("user=vera&op=write").empty()) << "a viewer wrote nothing";
}

TEST_F(UserApiTest, TheAuditLogNamesThePersonAndTheTool) {
    ASSERT_EQ(Call(anna, "PUT", "/api/nodes/1/nv/35", R"({"hex":"0960"})").status, 200);
    ASSERT_EQ(Call(vera, "GET", "/api/nodes/2/nv/35").status, 200);
    const web::HttpResult backup = Call(anna, "GET", "/api/nodes/1/config");
    // Writes node 1's configuration to node 2. It is logged under the tool "restore", so it does
    // not count among the three "api" entries below.
    ASSERT_EQ(Call(anna, "PUT", "/api/nodes/2/config", backup.body).status, 200);
    // The host's own, for no one named, names the tool alone.
    ASSERT_EQ(Call({}, "GET", "/api/nodes/1/nv/35").status, 200);

    // The filter matches the tool as well as the whole text, so "vera via api" is found too.
    // Entries come newest first: the unnamed read, then vera's read, then anna's write.
    const json byApi = Log("who=api");
    ASSERT_EQ(byApi.size(), 3u);
    EXPECT_EQ(byApi[0]["who"], "api");
    EXPECT_EQ(byApi[0]["user"], "");
    EXPECT_EQ(byApi[1]["who"], "vera via api");
    EXPECT_EQ(byApi[2]["who"], "anna via api");
    EXPECT_EQ(byApi[2]["user"], "anna");
    EXPECT_EQ(byApi[2]["tool"], "api");
    EXPECT_EQ(byApi[2]["op"], "write");

    const json restore = Log("who=restore&op=write&node=2");
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(restore.empty());
    for (const json& e : restore) EXPECT_EQ(e["who"], "anna via restore");
    for (const json& e : Log("user=anna")) EXPECT_EQ(e["user"], "anna");
    EXPECT_EQ(Log("user=vera").size(), 1u);

    const web::HttpResult csv = Call(anna, "GET", "/api/log?who=api&format=csv");
    EXPECT_EQ(csv.body.substr(0, csv.body.find("\r\n")),
              "time (UTC),node,who,op,nv,length,result,bytes,before,change");
    // Anna's write as a row: node 1, the person and tool in quotes, operation write, NV 35, 2
    // bytes long, result ok, bytes 0960. The unnamed read below has the bare word api in the same
    // column.
    EXPECT_NE(csv.body.find(",1,\"anna via api\",write,35,2,ok,\"0960\","), std::string::npos) << csv.body;
    EXPECT_NE(csv.body.find(",1,api,read,35,"), std::string::npos) << csv.body;
    // The node's last write, which the page's strip shows, names both too.
    EXPECT_EQ(app->FindNode(2)->channel->GetLastWrite()->who, "anna via restore");
}

// A kept backup names who kept it, and a restore from it, its undo and a preview name the person and the
// tool in the audit log, as every other route does.
TEST_F(UserApiTest, KeptBackupsRestoresUndosAndPreviewsNameThePerson) {
    const web::HttpResult kept = Call(anna, "POST", "/api/nodes/1/backups", R"({"name":"handed over"})");
    ASSERT_EQ(kept.status, 200) << kept.body;
    EXPECT_EQ(json::parse(kept.body)["user"], "anna via backup");
    const web::HttpResult site = Call(anna, "POST", "/api/backups");
    ASSERT_EQ(site.status, 200) << site.body;
    // The backup of the whole site is a queued job, and its entries are there once it has run.
    executor.RunUntilIdle();
    const json listed = json::parse(Call(vera, "GET", "/api/backups").body);
    // One from the single node's backup and two from the site's, one for each room. The viewer may
    // list them.
    ASSERT_EQ(listed.size(), 3u) << listed;
    for (const json& b : listed) EXPECT_EQ(b["user"], "anna via backup") << b;
    const json reads = Log("who=backup");
    ASSERT_FALSE(reads.empty());
    for (const json& e : reads) EXPECT_EQ(e["who"], "anna via backup") << e;

    // Gives node 2 a value of its own before the restore, which the undo must bring back.
    ASSERT_EQ(Call(anna, "PUT", "/api/nodes/2/nv/35", R"({"hex":"0960"})").status, 200);
    const std::string id = std::to_string(json::parse(kept.body)["id"].get<int>());
    ASSERT_EQ(Call(vera, "POST", "/api/preview", R"({"entry":)" + id + R"(,"node":2})").status, 200);
    EXPECT_FALSE(Log("who=compare&user=vera").empty()) << "the preview's reads are vera's";
    // The entry was kept from node 1 and is restored to node 2, so the target comes from the body
    // and not from the entry.
    const web::HttpResult restored = Call(anna, "POST", "/api/backups/" + id + "/restore", R"({"node":2})");
    ASSERT_EQ(restored.status, 200) << restored.body;
    const int job = json::parse(restored.body)["job"];
    for (const json& e : Log("who=restore&op=write&node=2")) EXPECT_EQ(e["who"], "anna via restore");

    const web::HttpResult undo = Call(anna, "POST", "/api/jobs/" + std::to_string(job) + "/undo");
    ASSERT_EQ(undo.status, 200) << undo.body;
    executor.RunUntilIdle();
    // The undo returns to the value just before the restore, 09 60, and not to the one the node
    // started with.
    EXPECT_EQ(*app->FindNode(2)->node->Read(35), (sim::Bytes{0x09, 0x60})) << "undone";
    const json undone = Log("who=undo&op=write&node=2");
    ASSERT_FALSE(undone.empty());
    for (const json& e : undone) EXPECT_EQ(e["who"], "anna via undo");
    EXPECT_EQ(app->FindNode(2)->channel->GetLastWrite()->who, "anna via undo");
}
