// rx4host: starts the simulated network with the nodes of a site, finds and loads the plug-in registered for
// each node's program ID, and serves the host page, whose address it prints on its first line. It also
// registers and unregisters plug-in modules and exports the registry.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "clock/pcclock.h"
#include "registry/registry.h"
#include "shell/host_app.h"
#include "shell/input.h"
#include "shell/sampler.h"
#include "shell/users.h"
#include "sim/sqlite_file.h"
#include "web/web_host.h"

namespace {

// Parses the command line into options and one command, checks that command's words, and only then
// opens files. The state and user commands work on the state file and end before the registry is
// opened; register, unregister and export need just the registry. Serving goes on to read the
// site, open the stores that sit beside the state file, build the host app on them and run the web
// server. The helpers answer with a bool, or with text that is empty on success, and the caller
// turns a refusal into a message and an exit status.
const char* const kUsage =
    "usage: rx4host [serve] [--port N] [--token T] [--offer both|reader|writer|none] [--address A]\n"
    "               [--pc-time \"YYYY-MM-DD HH:MM:SS\"] [--site-time \"YYYY-MM-DD HH:MM:SS\"]\n"
    "               [--registry FILE] [--state FILE]\n"
    "               [--site FILE] [--latency MS] [--speed N] [--clock-drift PPM] [--seed N]\n"
    "               [--sample-every SECONDS] [--sample-parallel N] [--trend-days DAYS]\n"
    "               [--trend-full-days DAYS] [--fresh]\n"
    "       rx4host register MODULE [--registry FILE]\n"
    "       rx4host unregister MODULE [--registry FILE]\n"
    "       rx4host registry export [--registry FILE]\n"
    "       rx4host state list [--state FILE]\n"
    "       rx4host user add NAME --role technician|viewer [--state FILE]\n"
    "       rx4host user list | user remove NAME [--state FILE]\n"
    "       rx4host --help | --version\n"
    "  serve         run the host (the default)\n"
    "  register      load MODULE and call its DllRegisterServer\n"
    "  unregister    load MODULE and call its DllUnregisterServer\n"
    "  registry export  print the registry as REGEDIT4 text\n"
    "  state list    print the id of every node the state file keeps settings for, and how many; a\n"
    "                node taken out of the site keeps them there, and no other node is given them\n"
    "  user add      add a named user; prints their token, once: the address with it signs them in.\n"
    "                A technician may do everything; a viewer opens sheets, reads, compares and looks\n"
    "                at trends, and writes nothing. NAME is letters, digits, - _ and .\n"
    "  user list     print every user's name, role and when they were added\n"
    "  user remove   remove a user; their token stops working at once, also in an open page\n"
    "  --role R      the role of a user added: technician or viewer\n"
    "  --port N      listen on port N (0, the default, picks a free port)\n"
    "  --token T     the access token of the one who starts the host, a technician named after the\n"
    "                system's user (default: a new random one each run)\n"
    "  --offer X     which node-access interfaces the client site offers (default: both)\n"
    "  --address A   the address to listen on (default: 127.0.0.1)\n"
    "  --pc-time T   start the PC clock at local date and time T and let it run on from there\n"
    "  --site-time T  start the site's time (the nodes' clocks, rooms, daylight and calendars) at local\n"
    "                date and time T and let it run on from there at --speed (default: now)\n"
    "  --registry F  the registry file (default: $RX4_REGISTRY, else the per-user data folder)\n"
    "  --state F     the file the nodes keep their settings in (default: $RX4_STATE, else the per-user\n"
    "                data folder); the audit log of every NV read and write is audit.db beside it,\n"
    "                the nodes' trends trends.db, the configuration backups kept backups.db\n"
    "  --site F      the site's nodes (JSON; default: a built-in floor of nine nodes)\n"
    "  --latency MS  every node transaction takes MS milliseconds, as on a real channel (default: 0)\n"
    "  --speed N     the simulated site's time runs N times faster (1 to 1000, default 1): the nodes'\n"
    "                clocks, rooms, daylight and calendars; not the PC clock nor the plug-in's timers\n"
    "  --clock-drift PPM  the nodes' clocks run PPM parts per million fast (negative: slow) unless the\n"
    "                site file gives a node its own \"clockDrift\" (default 0)\n"
    "  --seed N      the rooms' clouds, people and sensor noise: each node's from N and its id, so that a\n"
    "                run is repeated exactly (0 to 18446744073709551615, default 1)\n"
    "  --sample-every SECONDS  sample every node's values for the trends every SECONDS of the site's\n"
    "                time, 0 to 86400 (default: 10; 0: no sampling)\n"
    "  --sample-parallel N  a sampling round reads N nodes at a time, 1 to 1024 (default 64: over a\n"
    "                30 ms channel about 1,700 nodes every 10 s)\n"
    "  --trend-days DAYS  keep each node's trends for DAYS days of the site's time, 1 to 3650\n"
    "                (default 90)\n"
    "  --trend-full-days DAYS  of those, keep the last DAYS days at full rate, 0 to 365 and at most\n"
    "                --trend-days (default 7); older samples are kept as 5-minute means\n"
    "  --fresh       a damaged state file, audit log, trend file or backup file is moved aside to\n"
    "                FILE.damaged-<time>\n"
    "                and begun empty, instead of refused; sound files are used as they are\n"
    "  --help        print this text\n"
    "  --version     print the version of rx4host\n"
    "An option's value follows it (--port 8080) or is joined to it with = (--port=8080).\n";

// The options that take a value.
const char* const kValueOptions[] = {"--port",      "--token",      "--offer",           "--address",
                                     "--pc-time",   "--registry",   "--state",           "--site",
                                     "--latency",   "--speed",      "--clock-drift",     "--sample-every",
                                     "--site-time", "--trend-days", "--trend-full-days", "--sample-parallel",
                                     "--seed",      "--role"};

// Answers the exit status, so that a caller can report and leave in one statement. Status 2 means
// that rx4host itself could not do the work; RegisterCommand answers 1 when the module was called
// and its own call failed, and a script can tell the two apart.
int Fail(const std::string& message) {
    std::cerr << "rx4host: " << message << "\n";
    return 2;
}

// A mistake in the command line: the message, and where to read how it goes.
int Usage(const std::string& message) {
    // Goes through Fail, so a mistake in the command line also ends with status 2.
    return Fail(message + "\n(rx4host --help shows how to use it)");
}

// A number from lo to hi, the whole of v.
template <typename Number>
bool InRange(const std::string& v, Number lo, Number hi, Number& out) {
    // The parsed value goes into n first, so out keeps its default when v is refused. lo, hi and
    // out must have exactly one type, since Number is deduced from all three.
    Number n{};
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The end pointer must reach the end of v: "80x" parses as 80 but stops at the x and is
    // refused, and an empty v fails with an error code. The range test is written as a negated
    // "inside" because a floating-point NaN, which from_chars accepts, compares false with
    // everything and would slip past a test for "outside".
    if (ec != std::errc() || p != v.data() + v.size() || !(n >= lo && n <= hi)) return false;
    out = n;
    return true;
}

// The characters let through are those a URL carries without escaping, which matters because main
// prints the token into the page's address just as it stands. An empty token is refused here, as
// main takes an empty one to mean that a random token is wanted.
bool TokenIsSafe(const std::string& t) {
    if (t.empty() || t.size() > 128) return false;
    for (char c : t) {
        // isalnum is defined only for values an unsigned char can hold, and a plain char beyond
        // ASCII may be negative, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' && c != '~')
            return false;
    }
    return true;
}

// The folder of a default data file, made when missing; "" or what went wrong.
std::string MakeParent(const std::string& file) {
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    std::error_code ec;
    // A bare file name has no parent, and an empty path is not handed on to be created. A folder
    // that is already there is no error, so ec stays clear and the answer is "".
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    return ec ? "cannot make the folder " + parent.string() + ": " + ec.message() : std::string();
}

// The largest site file rx4host reads: far more than the nodes of one host need.
constexpr std::size_t kMaxSiteFile = std::size_t{4} << 20;

// What kind of file a mode is, when it is not a regular file.
const char* FileKind(mode_t mode) {
    // Symbolic links need no case of their own: open has followed the link, so the mode from fstat
    // is that of its target.
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Reads a site file into text: a regular file of at most kMaxSiteFile bytes. Answers "" or why not.
std::string ReadSiteFile(const std::string& path, std::string& text) {
    // Not blocking, so that opening a FIFO does not wait for a writer; it is refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The reason is put into words straight after the failing call, before another call can change
    // errno.
    if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
    struct stat st {};
    std::string why;
    // Asks the open descriptor and not the path, so the file that is checked is the one that is
    // read, even if the name is given to another file in between.
    if (fstat(fd, &st) != 0) {
        why = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = std::string("cannot be read: it is ") + FileKind(st.st_mode) + ", not a regular file";
    } else {
        // Never more than the limit, also when the file grows while it is read.
        text.resize(kMaxSiteFile + 1);
        // The buffer is one byte longer than the limit, and that byte is how a file that is too
        // large shows itself. With the limit at 4194304 bytes, a file of exactly that size ends
        // with n = 4194304 and passes; one byte more gives n = 4194305 and is refused below.
        std::size_t n = 0;
        while (n < text.size()) {
            const ssize_t got = read(fd, text.data() + n, text.size() - n);
            // A read may deliver less than was asked for, so the loop goes on until the end of the
            // file (0), an error or a full buffer. A signal that arrives before any data is no
            // error, and the read is simply repeated.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) why = std::string("cannot be read: ") + std::strerror(errno);
            if (got <= 0) break;
            n += static_cast<std::size_t>(got);
        }
        // Cuts the buffer to what was read, or the text would end in zero bytes. After a failed or
        // oversized read the text still holds bytes, so a caller may use it only when the answer
        // is "".
        text.resize(n);
        if (why.empty() && n > kMaxSiteFile)
            why = "is refused: it is larger than 4 MiB, the most a site file may be";
    }
    // Every path after a successful open comes through here, which is why the branches above set a
    // reason instead of returning.
    close(fd);
    return why;
}

// The symbolic name of an HRESULT ("SELFREG_E_TYPELIB"), else its number.
std::string HResultName(com::HRESULT hr) {
    // Takes what lies between " (" and the next colon. In a text shaped like "N
    // (SELFREG_E_TYPELIB: words)" the bracket is found at 1 and the colon at 20, so 17 characters
    // are taken from position 3. A text without " (" is answered whole.
    const std::string text = com::HResultText(hr);
    const std::size_t open = text.find(" (");
    if (open == std::string::npos) return text;
    return text.substr(open + 2, text.find(':', open) - open - 2);
}

// True when a class in the registry names the module as its InprocServer32.
bool ModuleIsRegistered(const std::string& path) {
    // The comparison is of exact text, so RegisterCommand passes the path as the loaded module
    // gives it and not as it was typed. No CLSID key at all simply means that nothing is
    // registered.
    reg::HKEY classes = nullptr;
    if (reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, "CLSID", &classes) != reg::ERROR_SUCCESS) return false;
    bool found = false;
    char name[64];
    // Walks the class keys by index until one matches or the enumeration answers anything but
    // success, which is also how it ends. A class identifier in braces is 38 characters, so it
    // fits the buffer with room to spare.
    for (reg::DWORD i = 0; !found && reg::RegEnumKey(classes, i, name, sizeof name) == reg::ERROR_SUCCESS;
         ++i)
        found = reg::DefaultValue(std::string("CLSID\\") + name + "\\InprocServer32") == path;
    reg::RegCloseKey(classes);
    return found;
}

// Loads a module and calls DllRegisterServer or DllUnregisterServer; prints the HRESULT. The whole call
// is one registry transaction, so that a process killed part way leaves the registry as it was; what
// the module did stays when its call fails, as it would without the transaction.
int RegisterCommand(const std::string& path, bool registering) {
    std::string error;
    std::unique_ptr<shell::Module> module = shell::Module::Load(path, error);
    if (!module) return Fail(error);
    // Begun only after the module has loaded, so a file that cannot be loaded leaves no
    // transaction open.
    if (reg::BeginTransaction() != reg::ERROR_SUCCESS) return Fail(reg::StoreError());
    // Has to be asked before the call, which may remove the very keys it looks for. The answer is
    // used only to word a failed unregistration.
    const bool wasRegistered = ModuleIsRegistered(module->Path());
    const com::HRESULT hr = registering ? module->RegisterServer() : module->UnregisterServer();
    const std::string call = registering ? "DllRegisterServer" : "DllUnregisterServer";
    // The changes are kept whatever hr says. If keeping them fails, the module's HRESULT is not
    // printed, since even a success would describe entries that never reached the registry file.
    if (reg::EndTransaction(true) != reg::ERROR_SUCCESS) {
        return Fail(call + " of " + module->Path() + " changed nothing: " + reg::StoreError());
    }
    std::cout << call << " of " << module->Path() << ": " << com::HResultText(hr) << std::endl;
    if (com::SUCCEEDED(hr)) return 0;
    // An error of the registry store is preferred to the HRESULT, because it names the cause
    // behind a failed call. Without one, unregistering a module that was not registered says just
    // that, with the HRESULT's name in brackets.
    std::string why = reg::StoreError();
    if (why.empty()) {
        why = !registering && !wasRegistered ? "not registered (" + HResultName(hr) + ")"
                                             : com::HResultText(hr);
    }
    std::cerr << "rx4host: cannot " << (registering ? "register " : "unregister ") << module->Path() << ": "
              << why << "\n";
    return 1;
}

// Prints every node the state file keeps settings for.
int ListState(const std::string& path) {
    std::error_code ec;
    // Checked first because opening a state file that is missing would create it, and a listing
    // should leave nothing behind. A path that cannot be examined sets ec and also counts as
    // missing.
    if (!std::filesystem::exists(path, ec)) return Fail("the state file " + path + " does not exist");
    std::string error;
    std::unique_ptr<sim::StateStore> state = sim::StateStore::Open(path, error);
    if (!state) return Fail(error);
    // An empty optional is a failed read, whereas a list without entries is a sound file that
    // keeps no settings; that prints nothing and ends with 0.
    const std::optional<std::vector<sim::StateStore::KeptNode>> kept = state->List();
    if (!kept) return Fail(state->LastError());
    for (const sim::StateStore::KeptNode& n : *kept) {
        std::cout << n.key << ": " << n.values << (n.values == 1 ? " setting" : " settings");
        if (n.byPosition)
            std::cout << " (kept by position: the host's next start gives them to node " << n.key.substr(1)
                      << " of its site)";
        std::cout << "\n";
    }
    return 0;
}

// The one who started the host, named after the system's user; "owner" when that name is no user's name.
std::string OwnerName() {
    std::string name;
    // getpwuid answers null when the system has no entry for the user id. Its result lies in
    // storage that a later call may overwrite, so the name is copied at once.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_name != nullptr) name = pw->pw_name;
    if (name.empty() || !shell::CheckUserName(name).empty()) name = "owner";
    return name;
}

// Adds, lists or removes the named users kept in the state file.
int UserCommand(const std::vector<std::string>& command, const std::string& role, const std::string& path,
                bool defaultState) {
    // main has already checked the words: command[1] is add, list or remove, and command[2] is
    // there for add and remove. A new caller must make the same checks.
    const std::string& what = command[1];
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (what != "add") return Fail("the state file " + path + " does not exist: there are no users");
        if (defaultState) {
            if (std::string err = MakeParent(path); !err.empty()) return Fail(err);
        }
        // A new state file begins as the host would begin it.
        std::string error;
        // The store opened here is a temporary that is closed again at the end of the condition,
        // before UserStore opens the same file below.
        if (!sim::StateStore::Open(path, error)) return Fail(error);
    }
    sim::Result<std::unique_ptr<shell::UserStore>> users = shell::UserStore::Open(path);
    if (!users) return Fail(users.Reason());
    // The first star takes the pointer out of the result, the second follows it. users still owns
    // the store and must outlive this reference.
    shell::UserStore& store = **users;
    if (what == "add") {
        shell::Role r{};
        if (!shell::ParseRole(role, r)) return Usage("user add needs --role technician or --role viewer");
        const sim::Result<std::string> token = store.Add(command[2], r);
        if (!token) return Fail("cannot add the user: " + token.Reason());
        std::cout << "added " << command[2] << " (" << shell::RoleName(r)
                  << "); their token, shown only now:\n"
                  << *token << std::endl;
        return 0;
    }
    if (what == "remove") {
        const sim::Result<bool> removed = store.Remove(command[2]);
        if (!removed) return Fail("cannot remove the user: " + removed.Reason());
        std::cout << "removed " << command[2] << std::endl;
        return 0;
    }
    // Only list gets this far, since add and remove have returned above. The fields are parted by
    // tabs so that scripts can split the lines.
    const sim::Result<std::vector<shell::User>> list = store.List();
    if (!list) return Fail(list.Reason());
    for (const shell::User& u : *list)
        std::cout << u.name << "\t" << shell::RoleName(u.role) << "\t" << shell::IsoTime(u.created) << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> command;
    web::ServerOptions server;
    shell::HostOptions host;
    std::string registryPath, statePath, sitePath, role;
    std::int64_t trendDays = 90, trendFullDays = 7;
    bool fresh = false;
    // The environment is read before the arguments, so --registry and --state override it. A
    // variable that is set but empty counts as not set.
    if (const char* e = std::getenv("RX4_REGISTRY"); e != nullptr && *e != '\0') registryPath = e;
    if (const char* e = std::getenv("RX4_STATE"); e != nullptr && *e != '\0') statePath = e;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as command words. Commands and options may be
        // mixed in any order, as the words are only collected here and judged after the loop.
        if (arg.size() < 2 || arg[0] != '-') {
            command.push_back(arg);
            continue;
        }
        // --name value, or --name=value.
        const std::size_t eq = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        // Without an equals sign eq is npos and substr gives the whole argument. Only the first
        // equals sign splits, so a value may hold others.
        const std::string a = arg.substr(0, eq);
        if (a == "--fresh") {
            if (eq != std::string::npos) return Usage("option --fresh takes no value");
            fresh = true;
            continue;
        }
        if (a == "--help" || a == "-h" || a == "--version") {
            if (eq != std::string::npos) return Usage("option " + a + " takes no value");
            if (a == "--version") {
                std::cout << "rx4host " << RX4_VERSION << "\n";
            } else {
                std::cout << kUsage;
            }
            return 0;
        }
        // A new option that takes a value needs an entry in kValueOptions, a branch in the chain
        // below and a line in kUsage. Without the entry it is refused here; with the entry but no
        // branch its value would be taken and dropped in silence.
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), a) == std::end(kValueOptions))
            return Usage("unknown option \"" + a + "\"");
        if (eq == std::string::npos && i + 1 >= args.size()) return Usage("option " + a + " needs a value");
        // The next argument is taken whatever it looks like, so "--clock-drift -50" works although
        // the value begins with a dash. The increment keeps the loop from reading the value again
        // as an argument of its own.
        const std::string v = eq != std::string::npos ? arg.substr(eq + 1) : args[++i];
        if (a == "--port") {
            unsigned port = 0;
            if (!InRange(v, 0u, 65535u, port)) return Fail("not a port: \"" + v + "\"");
            server.port = static_cast<unsigned short>(port);
        } else if (a == "--token") {
            if (!TokenIsSafe(v)) return Fail("a token is 1 to 128 letters, digits or - _ . ~");
            server.token = v;
        } else if (a == "--offer") {
            if (!shell::ParseOffer(v, host.offer)) return Fail("--offer takes both, reader, writer or none");
        } else if (a == "--role") {
            role = v;
        } else if (a == "--address") {
            server.address = v;
        } else if (a == "--pc-time") {
            std::tm start{};
            if (!pcclock::ParseDateTime(v, start))
                return Fail("--pc-time takes a date and time as \"YYYY-MM-DD HH:MM:SS\", not \"" + v + "\"");
            // Takes effect at once, while the arguments are still being read; --site-time below is
            // only noted for the host app.
            pcclock::RunFrom(start);
        } else if (a == "--site-time") {
            std::tm start{};
            if (!pcclock::ParseDateTime(v, start))
                return Fail("--site-time takes a date and time as \"YYYY-MM-DD HH:MM:SS\", not \"" + v +
                            "\"");
            host.siteStart = start;
        } else if (a == "--registry") {
            if (v.empty()) return Fail("--registry needs a file");
            registryPath = v;
        } else if (a == "--state") {
            if (v.empty()) return Fail("--state needs a file");
            statePath = v;
        } else if (a == "--site") {
            if (v.empty()) return Fail("--site needs a file");
            sitePath = v;
        } else if (a == "--latency") {
            unsigned ms = 0;
            if (!InRange(v, 0u, 10000u, ms))
                return Fail("--latency takes milliseconds from 0 to 10000, not \"" + v + "\"");
            host.latency = std::chrono::milliseconds(ms);
        } else if (a == "--speed") {
            if (!InRange(v, 1.0, 1000.0, host.speed))
                return Fail("--speed takes a number from 1 to 1000, not \"" + v + "\"");
        } else if (a == "--clock-drift") {
            if (!InRange(v, -shell::kMaxClockDrift, shell::kMaxClockDrift, host.clockDrift))
                return Fail("--clock-drift takes ppm from -100000 to 100000, not \"" + v + "\"");
        } else if (a == "--seed") {
            if (!InRange(v, std::uint64_t{0}, UINT64_MAX, host.seed))
                return Fail("--seed takes a whole number from 0 to 18446744073709551615, not \"" + v + "\"");
        } else if (a == "--sample-every") {
            unsigned seconds = 0;
            if (!InRange(v, 0u, 86400u, seconds))
                return Fail("--sample-every takes seconds from 0 to 86400, not \"" + v + "\"");
            host.sampleEvery = static_cast<int>(seconds);
        } else if (a == "--sample-parallel") {
            unsigned nodes = 0;
            if (!InRange(v, 1u, 1024u, nodes))
                return Fail("--sample-parallel takes a number of nodes from 1 to 1024, not \"" + v + "\"");
            host.sampleParallel = nodes;
        } else if (a == "--trend-days" || a == "--trend-full-days") {
            const bool full = a == "--trend-full-days";
            std::int64_t days = 0;
            std::string error;
            if (!shell::ReadNumber(v, a, full ? shell::NumberRange{0, 365} : shell::NumberRange{1, 3650},
                                   days, error))
                return Fail(error);
            (full ? trendFullDays : trendDays) = days;
        }
    }

    // Can be judged only after the loop, as the two options may come in either order. The defaults
    // take part too: --trend-days 5 alone is refused against the 7 full-rate days, and needs a
    // --trend-full-days of 5 or less with it.
    if (trendFullDays > trendDays)
        return Fail("--trend-full-days (" + std::to_string(trendFullDays) +
                    ") cannot be more than --trend-days (" + std::to_string(trendDays) + ")");

    // The command and its arguments.
    const std::string verb = command.empty() ? "serve" : command[0];
    if (verb == "register" || verb == "unregister") {
        if (command.size() < 2) return Usage(verb + " needs the module file: rx4host " + verb + " MODULE");
        if (command.size() > 2) return Usage(verb + " takes one module file, not \"" + command[2] + "\" too");
    } else if (verb == "registry") {
        if (command.size() < 2) return Usage("registry needs what to do: rx4host registry export");
        if (command[1] != "export")
            return Usage("unknown registry command \"" + command[1] + "\"; use export");
        if (command.size() > 2)
            return Usage("registry export takes nothing more, not \"" + command[2] + "\"");
    } else if (verb == "state") {
        if (command.size() < 2) return Usage("state needs what to do: rx4host state list");
        if (command[1] != "list") return Usage("unknown state command \"" + command[1] + "\"; use list");
        if (command.size() > 2) return Usage("state list takes nothing more, not \"" + command[2] + "\"");
    } else if (verb == "user") {
        if (command.size() < 2) return Usage("user needs what to do: rx4host user add|list|remove");
        const std::string& what = command[1];
        if (what != "add" && what != "list" && what != "remove")
            return Usage("unknown user command \"" + what + "\"; use add, list or remove");
        // Counts the words including "user" itself: 2 for "user list", 3 for "user add NAME". It
        // is therefore also the index of the first word too many, which the message below quotes.
        const std::size_t want = what == "list" ? 2 : 3;
        if (command.size() < want)
            return Usage("user " + what + " needs the user's name: rx4host user " + what + " NAME");
        if (command.size() > want)
            return Usage("user " + what + " takes nothing more, not \"" + command[want] + "\"");
        if (!role.empty() && what != "add") return Usage("--role goes with user add only");
    } else if (verb == "serve") {
        if (command.size() > 1) return Usage("serve takes options only, not \"" + command[1] + "\"");
    } else {
        return Usage("unknown command \"" + verb + "\"");
    }
    if (fresh && verb != "serve") return Usage("--fresh goes with serve only");
    if (!role.empty() && verb != "user") return Usage("--role goes with user add only");
    // Must come before any store is opened, as it settles what opening a damaged file does. It is
    // reached with fresh set only for serve.
    sim::MoveDamagedFilesAside(fresh);

    // Noted before the default path is filled in, because afterwards the two cases look alike.
    // Only a default file has its folder made; a path from --state or RX4_STATE must name a folder
    // that exists.
    const bool defaultState = statePath.empty();
    if (defaultState) statePath = sim::StateStore::DefaultPath();
    if (verb == "state") return ListState(statePath);
    if (verb == "user") return UserCommand(command, role, statePath, defaultState);

    // The registry: a given file must exist for an export; the default one is made when missing.
    const bool exporting = verb == "registry";
    if (registryPath.empty()) {
        registryPath = reg::DefaultStorePath();
        if (!exporting) {
            if (std::string err = MakeParent(registryPath); !err.empty()) return Fail(err);
        }
    }
    // The path must be set before the store is opened, and the store must be open before
    // RegisterCommand, whose module writes its keys there.
    reg::SetStorePath(registryPath);
    if (std::string err = reg::OpenStore(exporting); !err.empty()) return Fail(err);

    if (exporting) {
        std::string text;
        if (reg::ExportRegedit4(text) != reg::ERROR_SUCCESS) return Fail(reg::StoreError());
        std::cout << text;
        return 0;
    }
    if (verb == "register" || verb == "unregister") return RegisterCommand(command[1], verb == "register");

    if (sitePath.empty()) {
        host.site = shell::DefaultSite();
    } else {
        std::string text;
        if (std::string why = ReadSiteFile(sitePath, text); !why.empty())
            return Fail("the site file " + sitePath + " " + why);
        std::string why;
        if (!shell::ParseSite(text, host.site, why))
            return Fail("the site file " + sitePath + " is refused: " + why);
        // Warnings are printed and the start goes on; only a site that ParseSite refuses ends the
        // run.
        for (const std::string& warning : shell::SiteWarnings(host.site))
            std::cerr << "rx4host: the site file " << sitePath << ": " << warning << "\n";
    }

    if (defaultState) {
        if (std::string err = MakeParent(statePath); !err.empty()) return Fail(err);
    }
    std::string stateError;
    std::unique_ptr<sim::StateStore> state = sim::StateStore::Open(statePath, stateError);
    if (!state) return Fail(stateError);
    // The options carry plain pointers, and main keeps the ownership of this store and those that
    // follow. They are declared before app and web, so they are destroyed after them, and both can
    // use the stores to their end. Keep that order when adding a store.
    host.state = state.get();
    // The named users are kept in the state file too.
    sim::Result<std::unique_ptr<shell::UserStore>> users = shell::UserStore::Open(statePath);
    if (!users) return Fail(users.Reason());
    server.users = users->get();
    server.owner = OwnerName();
    // The audit log and the trends live beside the state file.
    const std::filesystem::path dataFolder = std::filesystem::path(statePath).parent_path();
    // For a state file given as a bare name the folder is empty, and the joined path is just
    // "audit.db" in the current folder.
    const std::string auditPath = (dataFolder / "audit.db").string();
    std::string auditError;
    std::unique_ptr<shell::AuditLog> audit = shell::AuditLog::Open(auditPath, auditError);
    if (!audit) return Fail(auditError);
    host.audit = audit.get();
    const std::string trendPath = (dataFolder / "trends.db").string();
    std::string trendError;
    shell::TrendRetention retention;
    retention.keep = trendDays * shell::TrendRetention::kDay;
    retention.fullRate = trendFullDays * shell::TrendRetention::kDay;
    // Room for every sample the retention keeps at the shortest interval asked for.
    retention.maxRowsPerNode =
        retention.RowsPerNode(std::int64_t{host.sampleEvery > 0 ? host.sampleEvery : 10} * 1000);
    // The row limit in the retention was worked out from the interval in milliseconds: sampling
    // every 10 s counts with 10000. With sampling off there is no interval to count by, and 10 s
    // stands in for it.
    std::unique_ptr<shell::TrendStore> trends = shell::TrendStore::Open(trendPath, trendError, retention);
    if (!trends) return Fail(trendError);
    host.trends = trends.get();
    sim::Result<std::unique_ptr<shell::BackupStore>> backups =
        shell::BackupStore::Open((dataFolder / "backups.db").string());
    if (!backups) return Fail(backups.Reason());
    host.backups = backups->get();
    // Drawn only when no --token was given, and before the web host is built from these options.
    if (server.token.empty()) server.token = web::RandomToken();

    shell::HostApp app(host);
    if (!app.StartError().empty()) return Fail(app.StartError());
    // Site time runs --speed times faster than real time, while rounds have a shortest real
    // interval. At --speed 1000, ten seconds of site time pass in 10 ms, so the app may settle on
    // a longer interval than was asked for. That is reported and the run goes on.
    if (host.sampleEvery > 0 && app.SampleInterval() > std::int64_t{host.sampleEvery} * 1000) {
        std::cerr << "rx4host: at --speed " << host.speed << " the trends are sampled every "
                  << static_cast<double>(app.SampleInterval()) / 1000 << " s of the site's time, not every "
                  << host.sampleEvery << " s: a round comes at most every "
                  << shell::Sampler::kShortest.count() << " ms of real time\n";
    }
    for (const shell::HostNode& n : app.Nodes()) {
        // A node without a working plug-in does not stop the host; its problem is printed and the
        // other nodes are served.
        if (n.control == nullptr) std::cerr << "rx4host: node " << n.id << ": " << n.plugInProblem << "\n";
    }

    web::WebHost web(app, server);
    std::string error;
    if (!web.Start(error)) return Fail(error);
    // A colon in the address marks it as IPv6, which a URL needs in square brackets so that its
    // colons are not taken for the one before the port.
    const std::string shownHost =
        server.address.find(':') != std::string::npos ? "[" + server.address + "]" : server.address;
    // The port is asked of the running server, since with --port 0 it is known only after Start.
    // endl flushes the line before Run is entered, so a program reading the output through a pipe
    // gets the address at once.
    std::cout << "http://" << shownHost << ":" << web.Port() << "/?token=" << server.token << std::endl;
    web.Run();
    return 0;
}
