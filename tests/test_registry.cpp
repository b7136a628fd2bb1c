// HKEY_CLASSES_ROOT in its SQLite file: the Win32 meanings of the calls, names without regard to case,
// concurrent writers, and stores that cannot be used; and the SQLite statement it shares with the host.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "registry/registry.h"
#include "sqlite/statement.h"

namespace {

using namespace reg;
namespace fs = std::filesystem;

// The parts joined into one string. Built by appending: GCC 12 at -O2 and above takes
// "literal" + std::string&& for an overlapping copy (a false -Wrestrict).
template <class... Part>
std::string Cat(const Part&... parts) {
    // Parts are appended left to right, so anything std::string can append will do; no parts give
    // an empty string.
    std::string s;
    ((s += parts), ...);
    return s;
}

// Gives each test a directory and store file of its own. The store path is global to the process,
// so SetUp sets it and TearDown moves it away before the files are removed.
class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time apart, the test name keeps
        // tests within a run apart. Ids recur, so leftovers are removed first.
        dir =
            fs::temp_directory_path() / Cat("rx4-reg-", std::to_string(getpid()), "-",
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetStorePath((dir / "registry.db").string());
    }
    void TearDown() override {
        SetStorePath("");
        fs::remove_all(dir);
    }
    // Folds result and error into one string, so a single comparison checks both: a missing key
    // reads "<2>" (ERROR_FILE_NOT_FOUND), while a key without a default value reads "".
    // ERROR_BADDB also carries the store's own message.
    static std::string Default(const char* path) {
        char buf[256];
        LONG n = sizeof buf;
        const LONG rc = RegQueryValue(HKEY_CLASSES_ROOT, path, buf, &n);
        return rc == ERROR_SUCCESS
                   ? std::string(buf)
                   : Cat("<", std::to_string(rc), rc == ERROR_BADDB ? Cat(" ", StoreError()) : "", ">");
    }
    fs::path dir;
};

TEST_F(Registry, CreateOpenSetAndQueryKeepWin32Meanings) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "CLSID\\{X}", &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, nullptr);
    // Creating a key creates its missing parents too: the open above has just shown that CLSID\{X}
    // was not there.
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "CLSID\\{X}\\Node", &k), ERROR_SUCCESS);
    // RegSetValue creates the subkey and sets its default value; the length given is ignored.
    EXPECT_EQ(RegSetValue(k, "ProgramID", REG_SZ, "94 52", 2), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValue(k, "TestID", REG_SZ, "%1", 3), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValue(k, "X", REG_BINARY, "ab", 3), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Default("clsid\\{x}\\NODE\\programid"), "94 52") << "names compare without regard to case";
    EXPECT_EQ(Default("CLSID\\{X}\\Node\\TestID"), "%1");
    EXPECT_EQ(Default("CLSID\\{X}\\Node"), "") << "a key without a default value gives an empty string";
    EXPECT_EQ(Default("CLSID\\{X}\\Nope"), "<2>");

    // The size asked first, then a buffer too small.
    LONG need = 0;
    // A null buffer asks only for the size, which counts the terminator: "94 52" is five
    // characters, so 6.
    EXPECT_EQ(RegQueryValue(k, "ProgramID", nullptr, &need), ERROR_SUCCESS);
    EXPECT_EQ(need, 6);
    char small[3];
    LONG n = sizeof small;
    // On ERROR_MORE_DATA the length is set to what is needed, 6, not to the 3 bytes offered, so a
    // caller can allocate and retry.
    EXPECT_EQ(RegQueryValue(k, "ProgramID", small, &n), ERROR_MORE_DATA);
    EXPECT_EQ(n, 6);

    // Named values.
    const std::uint8_t apartment[] = "Apartment";
    // Here the length does count, unlike in RegSetValue: sizeof gives 10, nine letters and the
    // terminator, and the same 10 must come back from the query.
    EXPECT_EQ(RegSetValueEx(k, "ThreadingModel", 0, REG_SZ, apartment, sizeof apartment), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueEx(k, "threadingmodel", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof apartment);
    std::uint8_t buf[32];
    // The size is both input and output: the query above left 10 in it, so it is set to the
    // capacity again before the read.
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueEx(k, "ThreadingModel", nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "Apartment");
    EXPECT_EQ(RegQueryValueEx(k, "Other", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
    // The path is A\\B once C has unescaped it: the empty name between the two backslashes is
    // refused.
    EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "A\\\\B", REG_SZ, "x", 1), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, NamesKeepTheirCaseAndEnumerateInOrder) {
    // Inserted out of order, so the sorted list expected below cannot come from the order of
    // insertion.
    for (const char* name : {"beta", "Alpha", "gamma"}) {
        ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, (std::string("K\\") + name).c_str(), REG_SZ, name, 0),
                  ERROR_SUCCESS);
    }
    // Another spelling reaches the same key: its value is replaced, but the name stays "Alpha" as
    // first written and no fourth key appears.
    EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "k\\ALPHA", REG_SZ, "again", 0), ERROR_SUCCESS);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "K", &k), ERROR_SUCCESS);
    std::vector<std::string> names;
    char name[16];
    DWORD i = 0;
    for (; RegEnumKey(k, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(RegEnumKey(k, 3, name, sizeof name), ERROR_NO_MORE_ITEMS);
    // Key 0 is "Alpha", which needs 6 bytes with its terminator; 5 is one short.
    EXPECT_EQ(RegEnumKey(k, 0, name, 5), ERROR_MORE_DATA);
    EXPECT_EQ(Default("K\\Alpha"), "again");
    RegCloseKey(k);
}

TEST_F(Registry, DeleteRefusesAKeyWithSubkeysAndOldHandlesSeeItGone) {
    HKEY node = nullptr;
    // This handle stays open while its key is deleted through the root further down.
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "CLSID\\{X}\\Node", &node), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValue(node, "ProgramID", REG_SZ, "p", 0), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{X}\\Node"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Default("CLSID\\{X}\\Node\\ProgramID"), "p") << "a refused delete changes nothing";
    EXPECT_EQ(RegDeleteKey(node, "ProgramID"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(node, "ProgramID"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "clsid\\{x}\\node"), ERROR_SUCCESS);
    // The stale handle must report the deletion; creating TestID here would bring the deleted key
    // back. Closing the handle still succeeds.
    EXPECT_EQ(RegSetValue(node, "TestID", REG_SZ, "%1", 0), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(node), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED) << "the root stays";
}

TEST_F(Registry, ExportIsRegedit4) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "CLSID\\{X}", &k), ERROR_SUCCESS);
    // An empty subkey name addresses the key itself, so this becomes the "@=" line under {X}.
    RegSetValue(k, "", REG_SZ, "A \"quoted\" C:\\path", 0);
    // Little-endian bytes: 91 01 02 00 is the number 0x00020191, exported as dword:00020191.
    const std::uint8_t dword[] = {0x91, 0x01, 0x02, 0x00};
    RegSetValueEx(k, "Misc", 0, REG_DWORD, dword, 4);
    RegSetValue(k, "Node\\TestID", REG_SZ, "%1", 0);
    RegCloseKey(k);
    std::string text;
    ASSERT_EQ(ExportRegedit4(text), ERROR_SUCCESS);
    // Parents come before their children, and a key without values, such as CLSID or Node, still
    // gets its header. Quotes and backslashes are escaped within values, but backslashes in key
    // paths are not.
    EXPECT_EQ(text,
              "REGEDIT4\r\n\r\n"
              "[HKEY_CLASSES_ROOT\\CLSID]\r\n\r\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{X}]\r\n@=\"A \\\"quoted\\\" "
              "C:\\\\path\"\r\n\"Misc\"=dword:00020191\r\n\r\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{X}\\Node]\r\n\r\n"
              "[HKEY_CLASSES_ROOT\\CLSID\\{X}\\Node\\TestID]\r\n@=\"%1\"\r\n\r\n");
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWriters = 2, kKeys = 150;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            // SQLite does not allow a connection to be carried across fork.
            SetStorePath((dir / "registry.db").string());  // a connection of the child's own
            int failures = 0;
            for (int i = 0; i < kKeys; ++i) {
                const std::string path = Cat("W", std::to_string(w), "\\K", std::to_string(i));
                failures +=
                    RegSetValue(HKEY_CLASSES_ROOT, path.c_str(), REG_SZ, path.c_str(), 0) != ERROR_SUCCESS;
                // Both writers create the same Shared names, so they compete for the same rows,
                // while the W0 and W1 keys belong to one writer each.
                failures += RegSetValue(HKEY_CLASSES_ROOT, Cat("Shared\\K", std::to_string(i)).c_str(),
                                        REG_SZ, "x", 0) != ERROR_SUCCESS;
            }
            if (failures != 0) std::fprintf(stderr, "writer %d: %s\n", w, StoreError().c_str());
            // Leaves without returning to the test runner, which would go on in the child and
            // remove the directory the others are using. A failed expectation would not reach the
            // parent either, so the exit status carries the result.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    SetStorePath((dir / "registry.db").string());
    for (int w = 0; w < kWriters; ++w) {
        // Every seventh key is a sample: 0, 7, up to 147, which makes 22 for each writer.
        for (int i = 0; i < kKeys; i += 7) {
            const std::string path = Cat("W", std::to_string(w), "\\K", std::to_string(i));
            EXPECT_EQ(Default(path.c_str()), path);
        }
    }
    HKEY shared = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "Shared", &shared), ERROR_SUCCESS);
    char name[16];
    // Index 149 exists and 150 does not, so there are exactly 150 shared keys although 300 calls
    // wrote them.
    EXPECT_EQ(RegEnumKey(shared, kKeys - 1, name, sizeof name), ERROR_SUCCESS);
    EXPECT_EQ(RegEnumKey(shared, kKeys, name, sizeof name), ERROR_NO_MORE_ITEMS)
        << "one key each, no duplicates";
    RegCloseKey(shared);
}

TEST_F(Registry, AWriterKilledMidwayLeavesWholeCallsOnly) {
    const pid_t pid = fork();
    if (pid == 0) {
        SetStorePath((dir / "registry.db").string());
        for (int i = 0;; ++i) {
            // One call has to create the key, its Sub and the value of Sub, so a kill between
            // these steps would show if they were not written as one.
            const std::string path = Cat("Killed\\K", std::to_string(i), "\\Sub");
            RegSetValue(HKEY_CLASSES_ROOT, path.c_str(), REG_SZ, path.c_str(), 0);
        }
    }
    usleep(300000);
    kill(pid, SIGKILL);
    // Waits until the writer is really gone, and its file locks with it, before the store is
    // opened again.
    waitpid(pid, nullptr, 0);
    SetStorePath((dir / "registry.db").string());
    // With true the file must already exist, so a store the child never made fails here and is not
    // replaced by a new empty one.
    ASSERT_EQ(OpenStore(true), "");
    HKEY killed = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "Killed", &killed), ERROR_SUCCESS);
    char name[32];
    DWORD n = 0;
    while (RegEnumKey(killed, n, name, sizeof name) == ERROR_SUCCESS) {
        const std::string path = std::string("Killed\\") + name + "\\Sub";
        // A missing Sub would read "<2>" and a Sub without its value "", and neither equals the
        // path.
        EXPECT_EQ(Default(path.c_str()), path) << "a key without its value is half a call";
        ++n;
    }
    // Without this the loop would also pass when the child had written nothing.
    EXPECT_GT(n, 0u);
    RegCloseKey(killed);
}

TEST_F(Registry, ATransactionOverManyCallsKeepsTheirMeaningAndCommitsAllOrNothing) {
    ASSERT_EQ(BeginTransaction(), ERROR_SUCCESS);
    // Transactions do not nest: the second call is refused and the first stays open for the calls
    // that follow.
    EXPECT_EQ(BeginTransaction(), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "A\\B\\C", REG_SZ, "c", 0), ERROR_SUCCESS);
    // The empty name comes after A\D, so a call that created keys as it walked the path would
    // leave D behind. The failure does not end the transaction.
    EXPECT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "A\\D\\\\E", REG_SZ, "e", 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "A\\B"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Default("A\\B\\C"), "c") << "later calls see what earlier ones did";
    EXPECT_EQ(Default("A\\D"), "<2>") << "a failed call changes nothing";
    ASSERT_EQ(EndTransaction(false), ERROR_SUCCESS);
    EXPECT_EQ(Default("A"), "<2>") << "a rolled back transaction leaves nothing";

    ASSERT_EQ(BeginTransaction(), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "A\\B\\C", REG_SZ, "c", 0), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "A\\B\\C"), ERROR_SUCCESS);
    ASSERT_EQ(EndTransaction(true), ERROR_SUCCESS);
    EXPECT_EQ(EndTransaction(true), ERROR_INVALID_PARAMETER);
    // The store is set again so that the checks read what was committed to the file.
    SetStorePath((dir / "registry.db").string());
    EXPECT_EQ(Default("A\\B"), "") << "committed";
    EXPECT_EQ(Default("A\\B\\C"), "<2>");
}

TEST_F(Registry, AStoreThatCannotBeUsedIsNamedInTheError) {
    // SQLite creates a missing file but not missing directories, so this path cannot be opened.
    const std::string missing = (dir / "no" / "such" / "registry.db").string();
    SetStorePath(missing);
    std::string err = OpenStore();
    EXPECT_NE(err.find(missing), std::string::npos) << err;
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "A", &k), ERROR_BADDB);
    EXPECT_NE(StoreError().find(missing), std::string::npos);

    const fs::path garbage = dir / "garbage.db";
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // it is opened. sqlite3_open does not read the header by itself, so the error expected shows
    // that OpenStore also reads the file.
    std::ofstream(garbage) << std::string(4096, 'x');
    SetStorePath(garbage.string());
    err = OpenStore();
    EXPECT_NE(err.find(garbage.string()), std::string::npos) << err;

    SetStorePath((dir / "absent.db").string());
    EXPECT_NE(OpenStore(true).find("does not exist"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "absent.db")) << "a store that must exist is not created";
    EXPECT_EQ(OpenStore(false), "");
    EXPECT_TRUE(fs::exists(dir / "absent.db"));
}

// A statement is finalized however its scope is left, mid-read or moved from, so that the connection
// closes; a text keeps every byte, an empty blob is not NULL, and a failure says what SQLite said.
TEST(SqliteStatement, FinalizesWhereverItIsLeftAndKeepsWhatItBinds) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // The length is passed because a plain literal would end at the embedded zero byte.
    const std::string nul("a\0b", 3);
    {
        ASSERT_TRUE(sqlite::Statement(db, "CREATE TABLE t(k TEXT, v BLOB)").Run());
        sqlite::Statement add(db, "INSERT INTO t VALUES(?, ?)", true);
        ASSERT_TRUE(add.Bind(1, nul).BindBlob(2, {}).Run());
        add.Reset();
        // Only the first parameter is bound this time; sqlite3_reset by itself would keep the blob
        // of the previous row.
        ASSERT_TRUE(add.Bind(1, "c").Run()) << "Reset clears the bindings: v is NULL";
        sqlite::Statement read(db, "SELECT k, v, typeof(v) FROM t ORDER BY rowid");
        sqlite::Statement moved = std::move(read);
        // Ownership has passed to the new object, so just one of the two finalizes the statement.
        EXPECT_FALSE(read.Ok());
        ASSERT_TRUE(moved.Step());
        EXPECT_EQ(moved.Text(0), nul);
        EXPECT_TRUE(moved.Blob(1).empty());
        // An empty result from Blob alone would not tell an empty blob from NULL; typeof does.
        EXPECT_EQ(moved.Text(2), "blob");
        ASSERT_TRUE(moved.Step());
        EXPECT_TRUE(moved.IsNull(1));
        EXPECT_FALSE(moved.Done()) << "left with a row still to come";
    }
    {
        sqlite::Statement bad(db, "SELECT k FROM nowhere");
        EXPECT_FALSE(bad.Ok());
        EXPECT_FALSE(bad.Step());
        // Done is false after a failure too, so a loop that ends on Step can tell the end of the
        // rows from an error.
        EXPECT_FALSE(bad.Done());
        EXPECT_EQ(bad.Code(), SQLITE_ERROR);
        EXPECT_EQ(sqlite::Reason(db), ": no such table: nowhere");
    }
    // sqlite3_close returns SQLITE_BUSY while a statement is still open, which makes it the check
    // on both scopes above.
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK) << "a statement was left unfinalized";
}

}  // namespace
