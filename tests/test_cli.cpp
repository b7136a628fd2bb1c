// rx4host's command line, run as a user runs it: options and commands with their mistakes, the
// messages of failed registrations, and registration that a kill leaves whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/damage.h"

namespace {

namespace fs = std::filesystem;

// How one run of the host ended and all that it printed.
struct Outcome {
    int status = -1;  // the exit code, or -1 when the process did not exit
    std::string out, err;
};

// A file that does not exist reads as empty text, which Serve relies on: it may look for the
// output before the child has made the file.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts rx4host with args; its output goes to the files given, else nowhere. With ownPermissions it
// runs, even as root, with the file permissions that an ordinary user has.
pid_t Start(const std::vector<std::string>& args, const fs::path& out = "/dev/null",
            const fs::path& err = "/dev/null", bool ownPermissions = false) {
    // The pointers borrow the strings of args, which stay alive through the call, and the child
    // has its own copy after fork. The null pointer ends the list, as execv requires.
    std::vector<char*> argv{const_cast<char*>(RX4HOST)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child opens the files itself, so the parent can run on before they exist. O_TRUNC
        // empties what an earlier run left there.
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        // Root passes over file permissions by these two capabilities. Taken out of the bounding
        // set, they are not granted again at execv, so the new program meets "Permission denied"
        // like anyone else. An ordinary user lacks them already.
        if (ownPermissions && geteuid() == 0 &&
            (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
             prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
            // 126 and 127 are codes that no case here expects, so a failed preparation or start
            // shows as a wrong status. _exit also keeps the child from flushing the parent's
            // copied output buffers or running its exit handlers.
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent gets the process ID at once; the caller has to wait for the child, or it stays
    // behind as a zombie.
    return pid;
}

class Rx4host : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process ID and the test's name keep tests that run at the same time apart. A process
        // ID can come round again, so leftovers under the same name are removed first.
        dir = fs::temp_directory_path() / ("rx4-cli-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Only the path is set; the file does not exist until a command makes it, and "registry
        // export" refuses an absent one.
        registry = (dir / "registry.db").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Waits for the process to end, so it suits commands and refused starts; a host that goes on
    // to serve needs Serve instead. The files "out" and "err" are overwritten by the next run,
    // hence the copies in the outcome.
    Outcome Run(const std::vector<std::string>& args, bool ownPermissions = false) const {
        int status = 0;
        waitpid(Start(args, dir / "out", dir / "err", ownPermissions), &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir / "out"), ReadFile(dir / "err")};
    }
    // Runs rx4host with args and checks its exit code, that its output holds out (or is empty when out is
    // null) and that its error output holds err when given; the outcome, and the command line as a text
    // for the caller's own checks.
    Outcome ExpectRun(const std::vector<std::string>& args, int status, const char* out, const char* err,
                      std::string& line, bool ownPermissions = false) const {
        // line is filled before the run, so the caller can name the command in its own failures as
        // well.
        line.clear();
        for (const std::string& a : args) line += " " + a;
        const Outcome r = Run(args, ownPermissions);
        EXPECT_EQ(r.status, status) << line << "\n" << r.out << r.err;
        if (out != nullptr) {
            EXPECT_NE(r.out.find(out), std::string::npos) << line << "\n" << r.out;
        } else {
            EXPECT_EQ(r.out, "") << line;
        }
        // With a null err nothing is checked here; a caller that wants silence compares r.err
        // itself.
        if (err != nullptr) {
            EXPECT_NE(r.err.find(err), std::string::npos) << line << "\n" << r.err;
        }
        return r;
    }
    // Runs the host until it serves (it prints its address first) and stops it, or until it exits.
    Outcome Serve(const std::vector<std::string>& args) const {
        fs::remove(dir / "out");  // not the address of the run before
        const pid_t pid = Start(args, dir / "out", dir / "err");
        int status = 0;
        // waitpid answers 0 while the child still runs, so the loop ends early when the host exits
        // by itself. At 10 ms a turn, 3000 turns give it at least 30 seconds to print its address.
        for (int i = 0; i < 3000 && waitpid(pid, &status, WNOHANG) == 0; ++i) {
            // The newline is awaited, not just any output, so that the address is complete.
            if (ReadFile(dir / "out").find('\n') != std::string::npos) {
                kill(pid, SIGTERM);
                waitpid(pid, &status, 0);
                // Status 0 here means that the host got as far as serving; the code it ends with
                // after SIGTERM is not looked at. A host that exits on its own reports its real
                // code below.
                return {0, ReadFile(dir / "out"), ReadFile(dir / "err")};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir / "out"), ReadFile(dir / "err")};
    }
    // The whole registry as text, so that two states can be compared as strings. It is read by a
    // new process, from what is in the file.
    std::string Export() const {
        const Outcome r = Run({"registry", "export", "--registry", registry});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    fs::path dir;
    std::string registry;
};

}  // namespace

TEST_F(Rx4host, EveryMistakeIsNamedAndOptionsTakeTheirValueEitherWay) {
    const std::string readOnly = (dir / "read-only.db").string();
    // Unregistering what is not registered fails with 1, yet leaves a store behind, and that store
    // is what the read-only cases need.
    ASSERT_EQ(Run({"unregister", RX4_MODULE, "--registry", readOnly}).status, 1) << "creates the file";
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // A path that is never created, for the messages about missing files.
    const std::string absent = (dir / "absent.db").string();
    // An SQLite file of another program, and a file that is no database at all.
    const std::string foreign = (dir / "foreign.db").string(), garbage = (dir / "garbage.db").string();
    sqlite3* db = nullptr;
    // A sound SQLite file with a foreign table passes as a database and must be refused for its
    // content, while the 4096 letters below fail as a database altogether; the two get different
    // messages.
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::ofstream(garbage) << std::string(4096, 'x');
    // Site files with a malformed program ID and with a name used twice.
    const std::string badId = (dir / "bad-id.json").string(), twice = (dir / "twice.json").string(),
                      drift = (dir / "drift.json").string();
    // Seven bytes where eight are needed.
    std::ofstream(badId) << R"({"nodes":[{"name":"Room 1","programId":"94 52 58 34 5F 32 63"}]})";
    // The two nodes have different program IDs, so the repeated name is the one thing left to
    // refuse.
    std::ofstream(twice) << R"({"nodes":[{"name":"Room 1","programId":"94 52 58 34 5F 32 63 2E"},)"
                            R"({"name":"Room 1","programId":"90 00 A2 11 04 0C 01 10"}]})";
    std::ofstream(drift)
        << R"({"nodes":[{"name":"Room 1","programId":"94 52 58 34 5F 32 63 2E","clockDrift":"fast"}]})";
    // The cases run in this order and share one registry: register succeeds, the first unregister
    // undoes it, and the second then fails with 1. A mistake in the command line or a file that
    // cannot be used ends with 2. Some numbers sit just past a limit: 18446744073709551616 is
    // 2^64, one more than a seed may be, and 4294967303 is 2^32 + 7, which would pass as 7 if it
    // were cut to 32 bits.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // a part of the output, or null when there is none
        const char* err;  // a part of the error output, or null when there is none
        // Set where a case depends on "Permission denied", which a test run as root would
        // otherwise not see.
        bool ownPermissions = false;
    } cases[] = {
        {{"--version"}, 0, "rx4host " RX4_VERSION "\n", nullptr},
        {{"--help"}, 0, "--registry F", nullptr},
        {{"--frobnicate"}, 2, nullptr, "unknown option \"--frobnicate\""},
        {{"--frobnicate=1", "register", RX4_MODULE}, 2, nullptr, "unknown option \"--frobnicate\""},
        {{"-x"}, 2, nullptr, "unknown option \"-x\""},
        {{"--version=2"}, 2, nullptr, "option --version takes no value"},
        {{"--port"}, 2, nullptr, "option --port needs a value"},
        {{"--fresh=yes"}, 2, nullptr, "option --fresh takes no value"},
        {{"registry", "export", "--fresh"}, 2, nullptr, "--fresh goes with serve only"},
        {{"--port", "x"}, 2, nullptr, "not a port: \"x\""},
        {{"--port=x"}, 2, nullptr, "not a port: \"x\""},
        {{"--offer=all"}, 2, nullptr, "--offer takes both, reader, writer or none"},
        {{"register"}, 2, nullptr, "register needs the module file"},
        {{"unregister", "--registry", registry}, 2, nullptr, "unregister needs the module file"},
        {{"register", RX4_MODULE, "extra"}, 2, nullptr, "register takes one module file"},
        {{"registry"}, 2, nullptr, "registry needs what to do: rx4host registry export"},
        {{"registry", "import"}, 2, nullptr, "unknown registry command \"import\""},
        {{"serve", "now"}, 2, nullptr, "serve takes options only"},
        {{"frob"}, 2, nullptr, "unknown command \"frob\""},
        {{"registry", "export", "--registry=" + absent}, 2, nullptr, "absent.db does not exist"},
        {{"state"}, 2, nullptr, "state needs what to do: rx4host state list"},
        {{"state", "list", "--state", absent}, 2, nullptr, "absent.db does not exist"},
        {{"state", "list", "--state", foreign}, 2, nullptr, "is not a state file of this program\n"},
        {{"register", RX4_MODULE, "--registry=" + registry}, 0, ": 0x00000000 (S_OK", nullptr},
        {{"unregister", RX4_MODULE, "--registry", registry}, 0, ": 0x00000000 (S_OK", nullptr},
        {{"unregister", RX4_MODULE, "--registry", registry},
         1,
         "SELFREG_E_TYPELIB",
         "Rx4_3d5.OCX: not registered (SELFREG_E_TYPELIB)"},
        {{"registry", "export", "--registry", foreign},
         2,
         nullptr,
         "is not a registry store of this program\n"},
        {{"registry", "export", "--registry", garbage},
         2,
         nullptr,
         "cannot be used: file is not a database\n"},
        {{"--registry", registry, "--state", foreign}, 2, nullptr, "is not a state file of this program\n"},
        {{"--registry", registry, "--state", garbage},
         2,
         nullptr,
         "is damaged or not a database: file is not a database\n"},
        {{"--registry", registry, "--site", badId},
         2,
         nullptr,
         "bad-id.json is refused: node 1 (\"Room 1\"): the program ID \"94 52 58 34 5F 32 63\" is not eight "
         "hex "
         "bytes one space apart"},
        {{"--registry", registry, "--site", twice},
         2,
         nullptr,
         "twice.json is refused: node 2 (\"Room 1\"): the name is already used by node 1"},
        {{"--registry", registry, "--site", absent}, 2, nullptr, "absent.db cannot be read: No such file"},
        {{"--latency", "fast"}, 2, nullptr, "--latency takes milliseconds from 0 to 10000, not \"fast\""},
        {{"--trend-days", "0"}, 2, nullptr, "\"--trend-days\" must be a whole number from 1 to 3650, not 0"},
        {{"--trend-full-days=4294967303"},
         2,
         nullptr,
         "\"--trend-full-days\" must be a whole number from 0 to 365, not 4294967303"},
        {{"--trend-days", "5", "--trend-full-days", "6"},
         2,
         nullptr,
         "--trend-full-days (6) cannot be more than --trend-days (5)"},
        {{"--site-time", "2024-02-30 10:00:00"},
         2,
         nullptr,
         "--site-time takes a date and time as \"YYYY-MM-DD HH:MM:SS\", not \"2024-02-30 10:00:00\""},
        {{"--speed", "0.5"}, 2, nullptr, "--speed takes a number from 1 to 1000, not \"0.5\""},
        {{"--speed=1001"}, 2, nullptr, "--speed takes a number from 1 to 1000, not \"1001\""},
        {{"--speed", "nan"}, 2, nullptr, "--speed takes a number from 1 to 1000, not \"nan\""},
        {{"--clock-drift", "200000"}, 2, nullptr, "--clock-drift takes ppm from -100000 to 100000"},
        {{"--clock-drift", "5ppm"},
         2,
         nullptr,
         "--clock-drift takes ppm from -100000 to 100000, not \"5ppm\""},
        {{"--seed", "-1"},
         2,
         nullptr,
         "--seed takes a whole number from 0 to 18446744073709551615, not \"-1\""},
        {{"--seed=18446744073709551616"}, 2, nullptr, "--seed takes a whole number from 0 to"},
        {{"--registry", registry, "--site", drift},
         2,
         nullptr,
         "drift.json is refused: node 1 (\"Room 1\"): \"clockDrift\" takes the clock's drift in ppm"},
        {{"register", RX4_MODULE, "--registry", readOnly},
         2,
         nullptr,
         "read-only.db: Permission denied",
         true},
        {{"registry", "export", "--registry", readOnly}, 2, nullptr, "read-only.db: Permission denied", true},
    };
    for (const auto& c : cases) {
        std::string line;
        const Outcome r = ExpectRun(c.args, c.status, c.out, c.err, line, c.ownPermissions);
        if (c.err != nullptr) {
            // "not an error" is SQLite's text for its OK code. Finding it would mean that the
            // message was made from the wrong result code and hides the real cause.
            EXPECT_EQ(r.err.find("not an error"), std::string::npos) << line << "\n" << r.err;
        } else {
            // ExpectRun leaves error output unchecked when no text is given, so the silence of a
            // successful command is checked here.
            EXPECT_EQ(r.err, "") << line;
        }
    }
}

// Kills register and unregister at random moments, again and again: each time the registry is exactly
// as it was before the call or as the whole call leaves it.
TEST_F(Rx4host, AKillDuringRegistrationLeavesAllOfItOrNone) {
    // Runs a command to its end, requires success and answers the time it took, process start
    // included.
    const auto timed = [&](const char* command) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Run({command, RX4_MODULE, "--registry", registry}).status, 0) << command;
        return std::chrono::steady_clock::now() - start;
    };
    // Register has to come first, as unregister fails on an empty registry.
    const auto registering = timed("register");
    const auto longest = std::max(registering, timed("unregister"));
    // Exported after an unregister rather than before the first register, because an absent store
    // cannot be exported.
    const std::string unregistered = Export();
    // Leaves the registry registered, which is where isRegistered starts below.
    timed("register");
    const std::string registered = Export();
    // If the two texts were equal, the comparison in the loop would prove nothing.
    ASSERT_NE(registered, unregistered);

    std::random_device seed;
    // Kept so that a failure can print it, and the same series of delays can be drawn again.
    const unsigned seedValue = seed();
    std::mt19937 random(seedValue);
    // A fifth more than the slower command took, so that kills fall over the whole run and a
    // little past it: for 50 ms the delays go from 0 to 60000 µs.
    const auto range = std::chrono::duration_cast<std::chrono::microseconds>(longest * 1.2).count();
    std::uniform_int_distribution<long> delay(0, range);
    bool isRegistered = true;
    int kills = 0, changed = 0, unchanged = 0;
    // Only runs that were really killed count towards the 100; the limit of 1000 attempts ends the
    // loop if most of them finish before the kill.
    for (int attempt = 0; kills < 100 && attempt < 1000; ++attempt) {
        // The command that would change the present state, so that "before" and "after" differ in
        // each attempt.
        const char* command = isRegistered ? "unregister" : "register";
        const pid_t pid = Start({command, RX4_MODULE, "--registry", registry});
        const long waited = delay(random);
        std::this_thread::sleep_for(std::chrono::microseconds(waited));
        // SIGKILL cannot be caught, so the command gets no chance to tidy up. If it has ended
        // already, the signal does nothing: the child is not yet waited for, so its process ID
        // cannot belong to another.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // Tells a killed run from one that had exited in time, which is checked below too but not
        // counted.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        kills += killed;
        const std::string now = Export();
        const bool nowRegistered = now == registered;
        // An assertion that ends the test, since every later step takes the registry to be in one
        // of the two states.
        ASSERT_TRUE(nowRegistered || now == unregistered)
            << command << " killed after " << waited << " µs (seed " << seedValue << ") left half a state:\n"
            << now;
        // A killed run counts as changed when the command had completed its work but not yet
        // exited.
        if (killed) (nowRegistered != isRegistered ? changed : unchanged) += 1;
        // Follows what is in the store, not what the command was meant to do, so the next command
        // fits after either result.
        isRegistered = nowRegistered;
    }
    // Fails when the attempts ran out first, because too few kills would say little.
    EXPECT_GE(kills, 100);
    std::cout << kills << " kills within " << range << " µs of the start: " << unchanged
              << " left the registry as before the call, " << changed << " as after it\n";
}

// A state file, audit log or trend file with a page overwritten is refused at start, naming the file and
// the way out; --fresh moves it aside, byte for byte, and the host starts with an empty one.
TEST_F(Rx4host, ADamagedFileIsRefusedAtStartAndFreshMovesItAside) {
    // Only the state file is named; the audit log and the trend file appear beside it in the same
    // folder.
    const fs::path state = dir / "state.db";
    const std::vector<std::string> args = {"--registry",   registry,         "--state",
                                           state.string(), "--sample-every", "0"};
    ASSERT_EQ(Serve(args).status, 0) << "makes the three files";
    // Sound copies, from which each damaged file is put back, so that each case meets one damaged
    // file and no other.
    fs::create_directory(dir / "sound");
    for (const char* f : {"state.db", "audit.db", "trends.db"}) fs::copy_file(dir / f, dir / "sound" / f);
    const struct {
        // The file, the table in it that is damaged, and the words by which the host's message
        // calls it.
        const char* file;
        const char* table;
        const char* what;
    } cases[] = {{"state.db", "setting", "the state file"},
                 {"audit.db", "audit", "the audit log"},
                 {"trends.db", "sample", "the trend file"}};
    for (const auto& c : cases) {
        const fs::path damaged = dir / c.file;
        ASSERT_TRUE(DamageTable(damaged, c.table)) << c.file;
        // Read after the damage: these are the bytes that both the refusal and the move must
        // preserve.
        const std::string bytes = ReadFile(damaged);
        const Outcome refused = Serve(args);
        EXPECT_EQ(refused.status, 2) << c.file << "\n" << refused.out << refused.err;
        // No address was printed, so the host stopped before it served.
        EXPECT_EQ(refused.out, "") << c.file;
        // The position must be 0: the message is the first thing in the error output.
        EXPECT_EQ(
            refused.err.find(std::string("rx4host: ") + c.what + " " + damaged.string() + " is damaged: "),
            0u)
            << refused.err;
        EXPECT_NE(
            refused.err.find("\nRestore it from a backup, or start rx4host with --fresh, which moves it "
                             "aside (to " +
                             damaged.string() + ".damaged-<time>) and begins an empty one"),
            std::string::npos)
            << refused.err;
        EXPECT_EQ(ReadFile(damaged), bytes) << "a refused file is left as it was";

        std::vector<std::string> fresh = args;
        fresh.push_back("--fresh");
        const Outcome started = Serve(fresh);
        EXPECT_EQ(started.status, 0) << c.file << "\n" << started.err;
        EXPECT_NE(started.err.find("moved it aside to " + damaged.string() + ".damaged-"), std::string::npos)
            << started.err;
        // The new name ends in a time that the test cannot know, so the file is found by its
        // beginning. SQLite's own side files, "-wal" and "-shm", may have moved along under the
        // same beginning and are left out of the count.
        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().starts_with(std::string(c.file) + ".damaged-") &&
                !e.path().filename().string().ends_with("-shm") &&
                !e.path().filename().string().ends_with("-wal"))
                aside.push_back(e.path());
        }
        ASSERT_EQ(aside.size(), 1u) << c.file;
        EXPECT_EQ(ReadFile(aside[0]), bytes) << "moved aside as it was";
        // Started without --fresh, so the file made by the run before has to pass the check at
        // start by itself.
        EXPECT_EQ(Serve(args).status, 0) << c.file << ": the new one is sound";
        // Clears the way for the next case: without the copy back, this file would remain the new
        // empty one, and a leftover aside file would stay in the folder.
        fs::remove(aside[0]);
        fs::copy_file(dir / "sound" / c.file, damaged, fs::copy_options::overwrite_existing);
    }
}

// A site file is read only when it is a regular file of at most 4 MiB: a directory, a FIFO with no
// writer and an endless device are refused at once, with why.
TEST_F(Rx4host, ASiteFileThatIsNoRegularFileOrTooLargeIsRefused) {
    const std::string folder = (dir / "site").string(), fifo = (dir / "site.fifo").string(),
                      large = (dir / "large.json").string();
    fs::create_directories(folder);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // host that simply opened the file would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        // A valid site, padded with spaces to one byte more than the limit.
        std::ofstream out(large);
        out << R"({"nodes":[{"name":"Room 1","programId":"94 52 58 34 5F 32 63 2E"}]})";
        // tellp() is the length written so far, so the spaces bring the file to 4 * 1048576 + 1 =
        // 4194305 bytes. Blanks after the value are valid JSON, which leaves the size as the one
        // reason to refuse. The block closes the file, so all of it is on disk before the host
        // starts.
        out << std::string((std::size_t{4} << 20) + 1 - out.tellp(), ' ');
    }
    const struct {
        std::string file;
        const char* err;
    } cases[] = {
        {folder, "site cannot be read: it is a directory, not a regular file"},
        {fifo, "site.fifo cannot be read: it is a FIFO, not a regular file"},
        {"/dev/zero", "/dev/zero cannot be read: it is a character device, not a regular file"},
        {large, "large.json is refused: it is larger than 4 MiB, the most a site file may be"},
    };
    for (const auto& c : cases) {
        // A host that hangs or grows on the file is stopped after a while, and that is a failure.
        const pid_t pid =
            Start({"--registry", registry, "--state", (dir / "state.db").string(), "--site", c.file},
                  dir / "out", dir / "err");
        int status = 0;
        // Run would wait for ever on a host that hangs, so this loop does its own waiting, with a
        // limit of ten seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                // Replaces status with that of a killed process, for which WIFEXITED is false, so
                // the check after the loop fails for a host that had to be stopped.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << c.file << ": status " << status;
        const std::string err = ReadFile(dir / "err");
        EXPECT_NE(err.find(c.err), std::string::npos) << c.file << "\n" << err;
        // An address in the output would mean that the host had begun to serve in spite of the
        // refused site.
        EXPECT_EQ(ReadFile(dir / "out"), "") << c.file;
    }
}

// The user commands: add prints the token once, a name taken or malformed and a missing role are refused,
// list shows every user and no token, and remove takes the user out.
TEST_F(Rx4host, UsersAreAddedListedAndRemovedFromTheCommandLine) {
    const std::string state = (dir / "state.db").string();
    // The first add also makes the state file, which the commands after it share.
    const Outcome added = Run({"user", "add", "anna", "--role", "viewer", "--state", state});
    ASSERT_EQ(added.status, 0) << added.err;
    // The token is the last line. The output ends in a newline, so the search starts one character
    // before it, finds the newline that ends the line above, and takes 64 characters from there. A
    // shorter token would bring the final newline along and fail the check for hex digits.
    const std::string token = added.out.substr(added.out.rfind('\n', added.out.size() - 2) + 1, 64);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << added.out;
    EXPECT_EQ(token.size(), 64u);

    // The order counts: "anna" exists before the first case, so her name is taken whatever the
    // role asked for. The refused cases must add nobody, which the count of lines after the loop
    // confirms; the last case adds the one further user.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // a part of the output, or null when there is none
        const char* err;  // a part of the error output, or null when there is none
    } cases[] = {
        {{"user", "add", "anna", "--role", "technician"}, 2, nullptr, "there is a user \"anna\" already"},
        {{"user", "add", "an na", "--role", "viewer"}, 2, nullptr, "letters, digits, '-', '_' and '.' only"},
        {{"user", "add", "bo"}, 2, nullptr, "user add needs --role technician or --role viewer"},
        {{"user", "add", "bo", "--role", "admin"}, 2, nullptr, "--role technician or --role viewer"},
        {{"user", "add"}, 2, nullptr, "user add needs the user's name"},
        {{"user", "list", "anna"}, 2, nullptr, "user list takes nothing more"},
        {{"user", "list", "--role", "viewer"}, 2, nullptr, "--role goes with user add only"},
        {{"user", "rename", "anna"}, 2, nullptr, "unknown user command \"rename\""},
        {{"state", "list", "--role", "viewer"}, 2, nullptr, "--role goes with user add only"},
        {{"user", "remove", "zed"}, 2, nullptr, "there is no user \"zed\""},
        {{"user", "add", "bob", "--role=technician"}, 0, "added bob (technician)", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Added at the end of every case, so that no command touches a state file outside the
        // test's folder.
        args.insert(args.end(), {"--state", state});
        std::string line;
        ExpectRun(args, c.status, c.out, c.err, line);
    }
    const Outcome list = Run({"user", "list", "--state", state});
    ASSERT_EQ(list.status, 0) << list.err;
    // Fields are separated by tabs, so the name, the role and the start of the next field are
    // matched together.
    EXPECT_NE(list.out.find("anna\tviewer\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("bob\ttechnician\t"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find(token), std::string::npos);
    // One line for each user: anna and bob, and nothing from the refused additions of "an na" and
    // "bo".
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2);
    // Listing users from a state file that does not exist is a mistake with code 2, not an empty
    // list.
    EXPECT_EQ(Run({"user", "list", "--state", (dir / "none.db").string()}).status, 2);

    const Outcome removed = Run({"user", "remove", "anna", "--state", state});
    EXPECT_EQ(removed.status, 0) << removed.err;
    // Looked up by a new process, so the removal must have reached the file.
    EXPECT_EQ(Run({"user", "list", "--state", state}).out.find("anna"), std::string::npos);
}
