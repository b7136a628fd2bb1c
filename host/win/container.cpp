// rx4container: a small Win32 container for the plug-in. It finds the control's class by the device's
// program ID under CLSID\{...}\Node\ProgramID, creates it with CoCreateInstance, gives it a client site
// that offers INvReader and INvWriter over a simulated RX4_2c node, draws its picture and runs its
// Properties verb and About box. A script drives the real windows with real messages and prints what it
// reads back, every message box it answers and the node's call log.
//
//   rx4container [--offer both|reader|writer|none] [--snapdir DIR] SCRIPT
//
// Script lines (blank lines and lines starting with # are skipped):
//   properties | about      run the Properties verb / the About box; the lines after it drive the window
//   draw                    the control draws into a 30 x 30 bitmap, compared with its bitmap resource 1
//   sheet                   the sheet's caption, tab titles and standard buttons
//   tab N                   selects tab N through the sheet's messages
//   type ID TEXT            sets the text of a control of the current page, as typing does
//   select ID N             chooses item N of a combo box, as the user does
//   click ID                clicks a button of the current page (or of the sheet when the page has none)
//   texts | text ID         prints the current page's controls / one control
//   log                     prints the node's call log since the last "log", and clears it
//   put NV HEX              sets a network variable of the node
//   fail read|write NV      makes the node's calls on NV fail
//   wait MS                 lets MS milliseconds pass (timers run)
//   snap NAME               prints "snap NAME" and waits until DIR/NAME.done exists (a screenshot is taken)
//   exit                    presses the sheet's Exit button, or OK of the About box
#include "winapi.h"
// The platform headers after the system's.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "shell/hex.h"
#include "shell/node_access.h"
#include "sim/sim_node.h"

namespace {

void Print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// ---- the client site ------------------------------------------------------------------------------------

// The site a control gets: the system's IOleClientSite, answering for the host's node-access interfaces.
class Site final : public ::IOleClientSite {
  public:
    Site(shell::NodeLink& link, shell::Offer offer) : access_(*this, link, offer) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(const ::IID& iid, void** object) override {
        if (object == nullptr) return com::E_POINTER;
        *object = nullptr;
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IOleClientSite)) {
            *object = static_cast<::IOleClientSite*>(this);
        } else if (void* part = access_.Find(reinterpret_cast<const com::IID&>(iid))) {
            *object = part;
        } else {
            return com::E_NOINTERFACE;
        }
        AddRef();
        return com::S_OK;
    }
    // The node-access parts ask with the platform's IID.
    com::HRESULT QueryInterface(com::REFIID iid, void** object) {
        return QueryInterface(reinterpret_cast<const ::IID&>(iid), object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // The container owns the site; references only count.
    ULONG STDMETHODCALLTYPE Release() override { return refs_ > 0 ? --refs_ : 0; }
    HRESULT STDMETHODCALLTYPE SaveObject() override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
        if (moniker != nullptr) *moniker = nullptr;
        return com::E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
        if (container != nullptr) *container = nullptr;
        return com::E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return com::S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return com::E_NOTIMPL; }

    ULONG References() const { return refs_; }

  private:
    ULONG refs_ = 0;
    shell::NodeAccess<Site> access_;
};

// ---- the script ----------------------------------------------------------------------------------------

struct Step {
    std::vector<std::string> words;
    std::string rest;  // the text after the second word ("type ID TEXT")
    int line = 0;
    bool Modal() const { return words[0] == "properties" || words[0] == "about"; }
};

struct Container {
    shell::NodeLink* link = nullptr;
    ::IOleObject* control = nullptr;
    Site* site = nullptr;
    std::string snapDir = ".";
    std::wstring modulePath;
    std::vector<Step> steps;
    std::size_t next = 0;
    bool busy = false;
    int failures = 0;
    std::chrono::steady_clock::time_point resumeAt{};
    std::string waitingFor;  // the snapshot being taken
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
};
Container g;

void Fail(const Step& s, const std::string& why) {
    Print("error line " + std::to_string(s.line) + ": " + why);
    ++g.failures;
}

// The top-level dialog windows of this thread, with their captions.
std::vector<::HWND> Dialogs() {
    struct Found {
        static BOOL CALLBACK Each(::HWND h, LPARAM p) {
            char cls[32] = {};
            ::GetClassNameA(h, cls, sizeof cls);
            if (std::strcmp(cls, "#32770") == 0 && ::IsWindowVisible(h))
                reinterpret_cast<std::vector<::HWND>*>(p)->push_back(h);
            return 1;
        }
    };
    std::vector<::HWND> out;
    ::EnumThreadWindows(::GetCurrentThreadId(), &Found::Each, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::string TextOf(::HWND h) {
    char text[512] = {};
    ::GetWindowTextA(h, text, sizeof text);
    return text;
}

::HWND Sheet() {
    for (::HWND h : Dialogs())
        if (TextOf(h) == "RX4" && ::SendMessageA(h, PSM_GETTABCONTROL, 0, 0) != 0) return h;
    return nullptr;
}

::HWND About() {
    for (::HWND h : Dialogs())
        if (TextOf(h) == "About Rx4_3d5 Control") return h;
    return nullptr;
}

// A message box waiting for its answer: an enabled top-level dialog that is neither the sheet nor the
// About box.
::HWND PendingBox() {
    for (::HWND h : Dialogs()) {
        if (h != Sheet() && h != About() && ::IsWindowEnabled(h)) return h;
    }
    return nullptr;
}

::HWND CurrentPage() {
    ::HWND sheet = Sheet();
    return sheet != nullptr ? reinterpret_cast<::HWND>(::SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0))
                            : nullptr;
}

// A control of the current page, else of the sheet (its standard buttons), else of the About box.
::HWND Control(int id) {
    for (::HWND parent : {CurrentPage(), Sheet(), About()}) {
        if (parent == nullptr) continue;
        if (::HWND h = ::GetDlgItem(parent, id)) return h;
    }
    return nullptr;
}

std::string ClassOf(::HWND h) {
    char cls[32] = {};
    ::GetClassNameA(h, cls, sizeof cls);
    return cls;
}

std::string Describe(::HWND h) {
    const int id = ::GetDlgCtrlID(h);
    const std::string cls = ClassOf(h);
    std::string line = "text " + std::to_string(id) + " ";
    if (_stricmp(cls.c_str(), "ComboBox") == 0) {
        line += "[" + std::to_string(::SendMessageA(h, CB_GETCURSEL, 0, 0)) + "] ";
    } else if (_stricmp(cls.c_str(), "Button") == 0) {
        const LONG style = ::GetWindowLongA(h, GWL_STYLE) & 0x0F;
        if (style == 0x09 /* BS_AUTORADIOBUTTON */)
            line += ::SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED ? "(*) " : "( ) ";
    }
    line += "\"" + TextOf(h) + "\"";
    if (!::IsWindowVisible(h)) line += " hidden";
    if (!::IsWindowEnabled(h)) line += " disabled";
    return line;
}

void PrintLog() {
    for (const shell::CallRecord& r : g.link->Log()) {
        Print("nv " + std::string(shell::CallOpName(r.op)) + " " + std::to_string(r.index) + " " +
              std::to_string(r.len) + " " + std::to_string(r.result) + " " +
              (r.op == shell::CallOp::Name ? std::string(r.data.begin(), r.data.end())
                                           : shell::HexOf(std::span(r.data.data(), r.data.size()))));
    }
    g.link->ClearLog();
}

void PrintSheet() {
    ::HWND sheet = Sheet();
    if (sheet == nullptr) {
        Print("sheet none");
        return;
    }
    ::HWND tabs = reinterpret_cast<::HWND>(::SendMessageA(sheet, PSM_GETTABCONTROL, 0, 0));
    const int count = static_cast<int>(::SendMessageA(tabs, TCM_GETITEMCOUNT, 0, 0));
    std::string titles;
    for (int i = 0; i < count; ++i) {
        char title[64] = {};
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = title;
        item.cchTextMax = sizeof title;
        ::SendMessageA(tabs, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        titles += (i ? "|" : "") + std::string(title);
    }
    Print("sheet \"" + TextOf(sheet) + "\" tabs " + std::to_string(count) + " " + titles);
    const int active = static_cast<int>(::SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
    Print("sheet active " + std::to_string(active));
    for (int id : {1, 2, 0x3021, 9}) {
        if (::HWND b = ::GetDlgItem(sheet, id)) Print("sheet button " + Describe(b).substr(5));
    }
}

void PrintTexts() {
    ::HWND page = CurrentPage() != nullptr ? CurrentPage() : About();
    if (page == nullptr) {
        Print("texts: no page");
        return;
    }
    for (::HWND h = ::GetWindow(page, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (::GetDlgCtrlID(h) != 0xFFFF && ::GetDlgCtrlID(h) != -1) Print(Describe(h));
    }
}

// The control's picture: drawn into a 30 x 30 bitmap and compared with the module's bitmap resource 1.
void Draw() {
    ::IViewObject* view = nullptr;
    if (com::FAILED(g.control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)))) {
        Print("draw: no IViewObject");
        ++g.failures;
        return;
    }
    ::HDC screen = ::GetDC(nullptr);
    ::HDC drawn = ::CreateCompatibleDC(screen);
    ::HBITMAP canvas = ::CreateCompatibleBitmap(screen, 30, 30);
    ::HGDIOBJ old = ::SelectObject(drawn, canvas);
    const RECTL bounds{0, 0, 30, 30};
    const HRESULT hr =
        view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, drawn, &bounds, nullptr, nullptr, 0);
    view->Release();
    // The same picture from the module's file, as any program can load it.
    HMODULE module = ::LoadLibraryExW(g.modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ::HBITMAP resource = module != nullptr ? ::LoadBitmapA(module, MAKEINTRESOURCEA(1)) : nullptr;
    ::HDC expected = ::CreateCompatibleDC(screen);
    ::HGDIOBJ oldExpected = resource != nullptr ? ::SelectObject(expected, resource) : nullptr;
    int differ = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (::GetPixel(drawn, x, y) != ::GetPixel(expected, x, y)) ++differ;
    Print("draw hr " + std::to_string(hr) + " bitmap " + (resource != nullptr ? "1" : "missing") +
          " differing pixels " + std::to_string(differ));
    if (oldExpected != nullptr) ::SelectObject(expected, oldExpected);
    ::DeleteDC(expected);
    if (resource != nullptr) ::DeleteObject(resource);
    if (module != nullptr) ::FreeLibrary(module);
    ::SelectObject(drawn, old);
    ::DeleteObject(canvas);
    ::DeleteDC(drawn);
    ::ReleaseDC(nullptr, screen);
}

// Runs one step that does not block; false while it must wait (for a window or for time).
bool Run(const Step& s) {
    const std::string& cmd = s.words[0];
    auto id = [&](std::size_t i) { return i < s.words.size() ? std::atoi(s.words[i].c_str()) : 0; };
    if (cmd == "log") {
        PrintLog();
    } else if (cmd == "sheet") {
        if (Sheet() == nullptr) return false;
        PrintSheet();
    } else if (cmd == "texts") {
        if (CurrentPage() == nullptr && About() == nullptr) return false;
        PrintTexts();
    } else if (cmd == "text") {
        if (CurrentPage() == nullptr && About() == nullptr) return false;
        if (::HWND h = Control(id(1)))
            Print(Describe(h));
        else
            Fail(s, "no control " + s.words[1]);
    } else if (cmd == "tab") {
        if (Sheet() == nullptr) return false;
        ::PostMessageA(Sheet(), PSM_SETCURSEL, static_cast<WPARAM>(id(1)), 0);
    } else if (cmd == "type") {
        ::HWND h = Control(id(1));
        if (h == nullptr) {
            Fail(s, "no control " + s.words[1]);
        } else {
            // An edit box tells its parent itself; a combo box's edit field tells it of typing only.
            ::SendMessageA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(s.rest.c_str()));
            if (_stricmp(ClassOf(h).c_str(), "ComboBox") == 0)
                ::SendMessageA(::GetParent(h), 0x0111, MAKEWPARAM(id(1), win::kCbnEditChange),
                               reinterpret_cast<LPARAM>(h));
        }
    } else if (cmd == "select") {
        ::HWND h = Control(id(1));
        if (h == nullptr) {
            Fail(s, "no control " + s.words[1]);
        } else {
            // The user's choice notifies the parent; CB_SETCURSEL alone does not.
            ::SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(id(2)), 0);
            ::SendMessageA(::GetParent(h), 0x0111, MAKEWPARAM(id(1), win::kCbnSelChange),
                           reinterpret_cast<LPARAM>(h));
        }
    } else if (cmd == "click") {
        if (::HWND h = Control(id(1)))
            ::PostMessageA(h, BM_CLICK, 0, 0);
        else
            Fail(s, "no control " + s.words[1]);
    } else if (cmd == "exit") {
        ::HWND owner = Sheet() != nullptr ? Sheet() : About();
        if (owner == nullptr) return false;
        ::PostMessageA(::GetDlgItem(owner, 1), BM_CLICK, 0, 0);
    } else if (cmd == "put") {
        sim::Bytes bytes;
        if (!shell::ParseHex(s.words.size() > 2 ? s.words[2] : "", bytes) ||
            g.link->Node().Put(id(1), bytes) != sim::SimNode::PutResult::Ok)
            Fail(s, "cannot put");
    } else if (cmd == "fail") {
        (s.words.size() > 1 && s.words[1] == "write" ? g.link->faults.write : g.link->faults.read)
            .insert(id(2));
    } else if (cmd == "wait") {
        if (g.resumeAt.time_since_epoch().count() == 0) {
            g.resumeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(id(1));
            return false;
        }
        if (std::chrono::steady_clock::now() < g.resumeAt) return false;
        g.resumeAt = {};
    } else if (cmd == "snap") {
        const std::string done = g.snapDir + "/" + s.words.at(1) + ".done";
        if (g.waitingFor.empty()) {
            g.waitingFor = s.words[1];
            Print("snap " + s.words[1]);
            return false;
        }
        if (::GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
        g.waitingFor.clear();
    } else if (cmd == "draw") {
        Draw();
    } else {
        Fail(s, "unknown command " + cmd);
    }
    return true;
}

// Answers a waiting message box with OK and prints it.
bool AnswerBox() {
    ::HWND box = PendingBox();
    if (box == nullptr) return false;
    char text[512] = {};
    ::GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    Print("box \"" + TextOf(box) + "\" \"" + text + "\"");
    ::PostMessageA(box, 0x0111, 1, 0);
    return true;
}

void CALLBACK Tick(::HWND, UINT, UINT_PTR, DWORD) {
    const auto now = std::chrono::steady_clock::now();
    if (now - g.lastProgress > std::chrono::seconds(30)) {
        Print("error: the script made no progress for 30 s");
        std::fflush(stdout);
        ::ExitProcess(3);
    }
    if (g.busy) return;
    g.busy = true;
    if (AnswerBox()) {
        g.lastProgress = now;
    } else if (g.next < g.steps.size() && !g.steps[g.next].Modal()) {
        if (Run(g.steps[g.next])) {
            ++g.next;
            g.lastProgress = now;
        }
    }
    g.busy = false;
}

bool ReadScript(const char* path) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        Step s;
        s.line = n;
        for (std::string w; words >> w;) s.words.push_back(w);
        if (s.words.empty() || s.words[0][0] == '#') continue;
        if (s.words.size() > 2) {
            const std::size_t at =
                line.find(s.words[1], line.find(s.words[0]) + s.words[0].size()) + s.words[1].size();
            s.rest = line.substr(at + 1);
        }
        g.steps.push_back(std::move(s));
    }
    return true;
}

// The class registered for a device type: the CLSID whose Node\ProgramID has the program ID.
bool FindClass(const std::string& programId, CLSID& clsid, std::string& text) {
    HKEY all = nullptr;
    if (::RegOpenKeyExA(win::kClassesRoot, "CLSID", 0, KEY_READ, &all) != 0) return false;
    bool found = false;
    char name[64];
    for (DWORD i = 0; !found; ++i) {
        DWORD size = sizeof name;
        if (::RegEnumKeyExA(all, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
        char value[64] = {};
        LONG cb = sizeof value;
        const std::string key = std::string(name) + "\\Node\\ProgramID";
        if (::RegQueryValueA(all, key.c_str(), value, &cb) != 0 || programId != value) continue;
        std::wstring wide(name, name + std::strlen(name));
        found = com::SUCCEEDED(::CLSIDFromString(wide.c_str(), &clsid));
        text = name;
    }
    ::RegCloseKey(all);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    shell::Offer offer = shell::Offer::Both;
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--offer" && i + 1 < argc) {
            // Anything else offers both.
            if (!shell::ParseOffer(argv[++i], offer)) offer = shell::Offer::Both;
        } else if (a == "--snapdir" && i + 1 < argc) {
            g.snapDir = argv[++i];
        } else {
            script = argv[i];
        }
    }
    if (script == nullptr || !ReadScript(script)) {
        std::fprintf(stderr,
                     "usage: rx4container [--offer both|reader|writer|none] [--snapdir DIR] SCRIPT\n");
        return 2;
    }

    ::CoInitialize(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &t);
    sim::SimNode node(
        "RX4 Room 101",
        [start] { return std::chrono::duration_cast<sim::Millis>(std::chrono::steady_clock::now() - start); },
        local);
    shell::NodeLink link(node);
    Site site(link, offer);
    g.link = &link;
    g.site = &site;

    CLSID clsid{};
    std::string clsidText;
    if (!FindClass(sim::kRx4ProgramId, clsid, clsidText)) {
        Print("error: no class is registered for program ID " + std::string(sim::kRx4ProgramId));
        return 1;
    }
    Print("class " + clsidText);
    wchar_t server[32768] = {};
    LONG cb = sizeof server;
    ::RegQueryValueW(win::kClassesRoot, win::Utf8ToWide("CLSID\\" + clsidText + "\\InprocServer32").c_str(),
                     server, &cb);
    g.modulePath = server;
    HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    reinterpret_cast<void**>(&g.control));
    Print("create hr " + std::to_string(hr));
    if (com::FAILED(hr)) return 1;
    hr = g.control->SetClientSite(&site);
    Print("site hr " + std::to_string(hr));

    ::SetTimer(nullptr, 0, 50, &Tick);
    while (g.next < g.steps.size()) {
        const Step& s = g.steps[g.next];
        if (!s.Modal()) {
            // Outside a modal window the steps run here, with the timer's message loop between them.
            MSG msg;
            while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
            ::MsgWaitForMultipleObjects(0, nullptr, 0, 50, QS_ALLINPUT);
            continue;
        }
        ++g.next;
        g.lastProgress = std::chrono::steady_clock::now();
        if (s.words[0] == "properties") {
            hr = g.control->DoVerb(com::OLEIVERB_PROPERTIES, nullptr, &site, 0, nullptr, nullptr);
            Print("properties hr " + std::to_string(hr));
        } else {
            ::IDispatch* dispatch = nullptr;
            hr = g.control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
            if (com::SUCCEEDED(hr)) {
                DISPPARAMS none{};
                hr = dispatch->Invoke(com::DISPID_ABOUTBOX, IID_NULL, 0, com::DISPATCH_METHOD, &none, nullptr,
                                      nullptr, nullptr);
                dispatch->Release();
            }
            Print("about hr " + std::to_string(hr));
        }
    }
    g.control->SetClientSite(nullptr);
    g.control->Close(OLECLOSE_NOSAVE);
    const ULONG left = g.control->Release();
    Print("released " + std::to_string(left) + " site references " + std::to_string(site.References()));
    ::CoUninitialize();
    return g.failures == 0 ? 0 : 1;
}
