// rx4container: a small Win32 container for the plug-in. It finds the control's class by the device's
// program ID under CLSID\{...}\Node\ProgramID, creates it with CoCreateInstance, gives it a client site
// that offers INvReader and INvWriter over a simulated RX4_2c node, draws its picture and runs its
// Properties verb and About box. A script drives the real windows with real messages and prints what it
// reads back, every message box it answers and the node's call log. Without a script it is a window for
// people: the built-in floor's node list, with Properties and About for the chosen node (below).
//
//   rx4container [--offer both|reader|writer|none] [--dump] [--latency MS] [--snapdir DIR] SCRIPT
//   rx4container [--offer both|reader|writer|none]
//
// Script lines (blank lines and lines starting with # are skipped):
//   properties | about      run the Properties verb / the About box; the lines after it drive the window
//   draw                    the control draws into a 30 x 30 bitmap, compared with its bitmap resource 1
//   sheet                   the sheet's caption, tab titles and standard buttons
//   tab N                   selects tab N through the sheet's messages
//   type ID TEXT            sets the text of a control of the current page, as typing does
//   select ID N             chooses item N of a combo box, as the user does (with --dump, with the mouse:
//                           its list dropped with the box's button, then the item clicked)
//   click ID                clicks a button of the current page (or of the sheet when the page has none)
//   texts | text ID         prints the current page's controls / one control
//   log                     prints the node's call log since the last "log", and clears it
//   put NV HEX              sets a network variable of the node
//   fail read|write NV      makes the node's calls on NV fail
//   wait MS                 lets MS milliseconds pass (timers run)
//   snap NAME               prints "snap NAME" and waits until DIR/NAME.done exists (a screenshot is taken)
//   exit                    presses the sheet's Exit button, or OK of the About box
//   focus ID                gives a control the focus, as a click into it does
//   key KEY                 presses a key, with Shift+, Ctrl+ and Alt+ for chords (Tab, Shift+Tab, Enter,
//                           Escape, Space, Home, End, Up, Down, Left, Right, PageUp, PageDown, F4, Alt+X ...)
//   keys TEXT               types the characters of TEXT into whatever has the focus
//   key KEY until T:ID      presses KEY until that control has the focus (see the dump) and prints
//                           "pressed N", the keys it took
//   answer OK|Yes|No|Cancel presses that button of the message box that waits
//   once STEP | STEP ...    sends the input of several "tab N", "key KEY", "keys TEXT" and "click-at X Y"
//                           (a mouse click at that point of the shown page, in dialog units) steps at once,
//                           before the dialogs have taken any of it: the system's queue then hands it on in
//                           order as the UI thread gets to it, as a user's input that comes faster than a
//                           busy thread (--latency MS: every node transaction takes MS milliseconds)
// Keys and typed characters are real keyboard input (SendInput): the system's queue delivers them to the
// focused window through the dialog manager, as a user's would.
//
// With --dump, every message box waits for an "answer" line instead of being answered with OK; "tab N",
// "click ID", "exit" and "answer" click with the mouse; and after each step the container prints what a
// user sees then, between "dump N" and "end N": the focused control, every visible control of the shown
// page, the sheet (or the About box), the message box that waits and the node's calls since the last dump:
//   focus T:ID | focus tab | focus box:TEXT | focus none | focus other
//   ctl T:ID KIND enabled|disabled check C sel S "TEXT" [caret A B]   (T: page template, sheet, 1)
//   box "CAPTION" "TEXT" BUTTON...
//   call OP INDEX LEN RESULT HEX
#include "winapi.h"
// The platform headers after the system's.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "shell/channel.h"
#include "shell/hex.h"
#include "shell/node_access.h"
#include "shell/site.h"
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
    std::string text;  // the whole line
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
    std::string waitingFor;    // the snapshot being taken
    bool dump = false;         // --dump: print the state after every step, answer boxes only when told
    int dumpDue = 0;           // the step (1 on) whose state is printed at the next tick, 0 for none
    bool mouseDown = false;    // a click's button is pressed, to be let go at the next tick
    bool tabChanged = false;   // a Ctrl chord has changed the sheet's tab
    int pressed = 0;           // the keys a "key KEY until T:ID" step has pressed so far
    bool listClicked = false;  // a "select" step has clicked its combo box's button; its item comes next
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

// One call of the node's log: op, NV index, length, result and its bytes (a name as its text, or in hex).
std::string CallLine(const shell::CallRecord& r, bool nameAsText) {
    return std::string(shell::CallOpName(r.op)) + " " + std::to_string(r.index) + " " +
           std::to_string(r.len) + " " + std::to_string(r.result) + " " +
           (nameAsText && r.op == shell::CallOp::Name
                ? std::string(r.data.begin(), r.data.end())
                : shell::HexOf(std::span(r.data.data(), r.data.size())));
}

void PrintLog() {
    for (const shell::CallRecord& r : g.link->Log()) Print("nv " + CallLine(r, true));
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

// ---- real input and what a user sees ----------------------------------------------------------------------

// A key with its modifiers, as a script names it ("Shift+Tab", "Alt+X", "Enter"); false for an unknown name.
bool ParseKey(const std::string& name, std::vector<WORD>& modifiers, WORD& key) {
    std::string rest = name;
    for (;;) {
        const std::size_t plus = rest.find('+');
        if (plus == std::string::npos || plus + 1 == rest.size()) break;
        const std::string mod = rest.substr(0, plus);
        if (mod == "Shift")
            modifiers.push_back(VK_SHIFT);
        else if (mod == "Ctrl")
            modifiers.push_back(VK_CONTROL);
        else if (mod == "Alt")
            modifiers.push_back(VK_MENU);
        else
            return false;
        rest = rest.substr(plus + 1);
    }
    static const struct {
        const char* name;
        WORD vk;
    } named[] = {{"Tab", VK_TAB},       {"Enter", VK_RETURN},   {"Escape", VK_ESCAPE}, {"Space", VK_SPACE},
                 {"Home", VK_HOME},     {"End", VK_END},        {"Up", VK_UP},         {"Down", VK_DOWN},
                 {"Left", VK_LEFT},     {"Right", VK_RIGHT},    {"PageUp", VK_PRIOR},  {"PageDown", VK_NEXT},
                 {"Delete", VK_DELETE}, {"Backspace", VK_BACK}, {"F4", VK_F4}};
    for (const auto& n : named) {
        if (rest == n.name) {
            key = n.vk;
            return true;
        }
    }
    if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
        key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(rest[0])));
        return true;
    }
    return false;
}

INPUT KeyEvent(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(::MapVirtualKeyA(vk, 0));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    if (vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN || vk == VK_HOME || vk == VK_END ||
        vk == VK_PRIOR || vk == VK_NEXT || vk == VK_DELETE)
        in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    return in;
}

// Presses the modifiers, then the key, and lets them go in the reverse order.
void SendChord(const std::vector<WORD>& modifiers, WORD key) {
    std::vector<INPUT> events;
    for (WORD m : modifiers) events.push_back(KeyEvent(m, false));
    events.push_back(KeyEvent(key, false));
    events.push_back(KeyEvent(key, true));
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) events.push_back(KeyEvent(*m, true));
    ::SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
}

// Types each character with the key (and Shift) that makes it on the keyboard, or as a character of its own
// where no key does.
void SendText(const std::string& text) {
    for (const char c : text) {
        const SHORT scan = ::VkKeyScanA(c);
        if (scan == -1) {
            INPUT in[2] = {};
            for (int i = 0; i < 2; ++i) {
                in[i].type = INPUT_KEYBOARD;
                in[i].ki.wScan = static_cast<unsigned char>(c);
                in[i].ki.dwFlags = KEYEVENTF_UNICODE | (i == 1 ? KEYEVENTF_KEYUP : 0);
            }
            ::SendInput(2, in, sizeof(INPUT));
            continue;
        }
        std::vector<WORD> modifiers;
        if (scan & 0x100) modifiers.push_back(VK_SHIFT);
        if (scan & 0x200) modifiers.push_back(VK_CONTROL);
        if (scan & 0x400) modifiers.push_back(VK_MENU);
        SendChord(modifiers, static_cast<WORD>(scan & 0xFF));
    }
}

// The left mouse button pressed (or let go) at a point of the screen.
void SendMouse(int x, int y, bool up) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>((x * 65536 + 32768) / ::GetSystemMetrics(SM_CXSCREEN));
    in.mi.dy = static_cast<LONG>((y * 65536 + 32768) / ::GetSystemMetrics(SM_CYSCREEN));
    in.mi.dwFlags =
        MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | (up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN);
    ::SendInput(1, &in, sizeof(INPUT));
}

// Whether msg is an arrow key that Wine's dialog manager would move onto a static control. Windows' moves
// the focus with an arrow key to the next control of the focused one's group only if that control is not
// a static control; Wine's gives it to a static control as well, where no key does anything then.
bool ArrowOntoStatic(const MSG& msg) {
    if (msg.wParam != VK_LEFT && msg.wParam != VK_UP && msg.wParam != VK_RIGHT && msg.wParam != VK_DOWN)
        return false;
    const LRESULT wants = ::SendMessageA(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg));
    if ((wants & (DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) != 0) return false;
    ::HWND dialog = ::GetParent(msg.hwnd);
    char cls[16] = {};
    if (dialog == nullptr || ::GetClassNameA(dialog, cls, sizeof cls) == 0 || std::string(cls) != "#32770")
        return false;
    ::HWND next = ::GetNextDlgGroupItem(dialog, msg.hwnd, msg.wParam == VK_LEFT || msg.wParam == VK_UP);
    return next != nullptr && next != msg.hwnd &&
           (::SendMessageA(next, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) != 0;
}

// Windows' modal property sheet changes its tab on Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and
// Ctrl+PageUp; Wine's modal loop hands every key to IsDialogMessage alone, which takes Ctrl+Tab for Tab and
// Ctrl+PageDown for nothing. The hook gives those chords to the sheet's own PSM_ISDIALOGMESSAGE first,
// which changes the tab as Windows' loop does, so that a script's keys act here as on Windows.
// It drops an arrow key that Wine would move onto a static control, which does nothing then, as on Windows.
LRESULT CALLBACK AsOnWindows(int code, WPARAM remove, LPARAM l) {
    auto* msg = reinterpret_cast<MSG*>(l);
    if (code == HC_ACTION && remove == PM_REMOVE && msg->message == WM_KEYDOWN && ArrowOntoStatic(*msg)) {
        msg->message = WM_NULL;
    } else if (code == HC_ACTION && remove == PM_REMOVE && msg->message == WM_KEYDOWN &&
               (::GetKeyState(VK_CONTROL) & 0x8000) != 0 &&
               (msg->wParam == VK_TAB || msg->wParam == VK_NEXT || msg->wParam == VK_PRIOR)) {
        ::HWND sheet = Sheet();
        if (sheet != nullptr && ::IsWindowEnabled(sheet) &&
            (msg->hwnd == sheet || ::IsChild(sheet, msg->hwnd)) &&
            ::SendMessageA(sheet, PSM_ISDIALOGMESSAGE, 0, l) != 0) {
            msg->message = WM_NULL;
            g.tabChanged = true;
        }
    }
    return ::CallNextHookEx(nullptr, code, remove, l);
}

// A click of the left mouse button in the middle of a rectangle of the screen: pressed now, let go at the
// next tick (true then), so that the system delivers both to whatever window is there, or refuses them.
bool MouseClick(const RECT& r) {
    if (!g.mouseDown) {
        SendMouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, false);
        g.mouseDown = true;
        return false;
    }
    POINT at{};
    ::GetCursorPos(&at);
    SendMouse(at.x, at.y, true);
    g.mouseDown = false;
    return true;
}
bool MouseClick(::HWND h) {
    RECT r{};
    ::GetWindowRect(h, &r);
    return MouseClick(r);
}

// Where the sheet's tab N stands on the screen.
RECT TabRect(int index) {
    ::HWND tabs = reinterpret_cast<::HWND>(::SendMessageA(Sheet(), PSM_GETTABCONTROL, 0, 0));
    RECT r{};
    ::SendMessageA(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    ::MapWindowPoints(tabs, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Item N of a combo box chosen with the mouse: a click on the box's button drops its list, then a click on
// the item picks it, each pressed at one tick and let go at the next; true once the item's click is done.
bool PickItem(::HWND combo, int item) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ::GetComboBoxInfo(combo, &info);
    if (!g.listClicked) {
        RECT r = info.rcButton;
        ::MapWindowPoints(combo, nullptr, reinterpret_cast<POINT*>(&r), 2);
        g.listClicked = MouseClick(r);
        return false;
    }
    if (::SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == 0 && !g.mouseDown) return false;
    RECT r{};
    ::SendMessageA(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r));
    ::MapWindowPoints(info.hwndList, nullptr, reinterpret_cast<POINT*>(&r), 2);
    if (!MouseClick(r)) return false;
    g.listClicked = false;
    return true;
}

// What the dump calls a control's template: its page's (the tab's index from 200), the sheet's or the About
// box's (1).
std::string TemplateOf(::HWND parent) {
    if (parent == nullptr) return "";
    if (parent == About()) return "1";
    if (parent == Sheet()) return "sheet";
    if (parent == CurrentPage()) {
        ::HWND tabs = reinterpret_cast<::HWND>(::SendMessageA(Sheet(), PSM_GETTABCONTROL, 0, 0));
        return std::to_string(200 + ::SendMessageA(tabs, TCM_GETCURSEL, 0, 0));
    }
    return "";
}

std::string KindOf(::HWND h) {
    const std::string cls = ClassOf(h);
    const LONG style = ::GetWindowLongA(h, GWL_STYLE);
    if (_stricmp(cls.c_str(), "Edit") == 0) return "edit";
    if (_stricmp(cls.c_str(), "ComboBox") == 0) return "combobox";
    if (_stricmp(cls.c_str(), "Button") == 0) {
        const LONG type = style & 0x0F;
        if (type == BS_GROUPBOX) return "groupbox";
        if (type == 0x04 || type == 0x09) return "radio";  // BS_RADIOBUTTON, BS_AUTORADIOBUTTON
        return "button";
    }
    if (_stricmp(cls.c_str(), "Static") == 0) return (style & 0x1F) == SS_ICON ? "icon" : "static";
    return cls;
}

// The control that has the focus, with a combo box's edit field standing for its combo box.
std::string FocusOf() {
    ::HWND f = ::GetFocus();
    if (f == nullptr) return "none";
    if (::HWND box = PendingBox(); box != nullptr && ::GetParent(f) == box) return "box:" + TextOf(f);
    if (_stricmp(ClassOf(::GetParent(f)).c_str(), "ComboBox") == 0) f = ::GetParent(f);
    if (_stricmp(ClassOf(f).c_str(), "SysTabControl32") == 0) return "tab";
    const std::string t = TemplateOf(::GetParent(f));
    return t.empty() ? "other" : t + ":" + std::to_string(::GetDlgCtrlID(f));
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

void PrintControls(::HWND parent) {
    if (parent == nullptr) return;
    const std::string t = TemplateOf(parent);
    for (::HWND h = ::GetWindow(parent, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(h);
        const std::string kind = KindOf(h);
        if (id == 0xFFFF || id == -1 || !::IsWindowVisible(h) || kind == "#32770" ||
            kind == "SysTabControl32")
            continue;
        std::string line = "ctl " + t + ":" + std::to_string(id) + " " + kind + " " +
                           (::IsWindowEnabled(h) ? "enabled" : "disabled") + " check " +
                           std::to_string(kind == "radio" ? ::SendMessageA(h, BM_GETCHECK, 0, 0) : 0) +
                           " sel " +
                           std::to_string(kind == "combobox" ? ::SendMessageA(h, CB_GETCURSEL, 0, 0) : -1) +
                           " " + Quoted(TextOf(h));
        ::HWND focus = ::GetFocus();
        DWORD from = 0, to = 0;
        if (kind == "edit" && focus == h) {
            ::SendMessageA(h, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
            line += " caret " + std::to_string(from) + " " + std::to_string(to);
        } else if (kind == "combobox" && focus != nullptr && ::GetParent(focus) == h) {
            ::SendMessageA(h, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
            line += " caret " + std::to_string(from) + " " + std::to_string(to);
        }
        Print(line);
    }
}

void PrintDump(int step) {
    Print("dump " + std::to_string(step));
    Print("focus " + FocusOf());
    PrintControls(CurrentPage());
    PrintControls(Sheet());
    PrintControls(About());
    if (::HWND box = PendingBox()) {
        char text[512] = {};
        ::GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        std::string line = "box " + Quoted(TextOf(box)) + " " + Quoted(text);
        for (::HWND h = ::GetWindow(box, GW_CHILD); h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT))
            if (KindOf(h) == "button" && ::IsWindowVisible(h)) line += " " + TextOf(h);
        Print(line);
    }
    for (const shell::CallRecord& r : g.link->Log()) Print("call " + CallLine(r, false));
    g.link->ClearLog();
    Print("end " + std::to_string(step));
}

// The button of the waiting message box that reads as the answer ("OK", "Yes", ...), if it has one.
::HWND BoxButton(const std::string& answer) {
    ::HWND box = PendingBox();
    for (::HWND h = box != nullptr ? ::GetWindow(box, GW_CHILD) : nullptr; h != nullptr;
         h = ::GetWindow(h, GW_HWNDNEXT)) {
        std::string text = TextOf(h);
        text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
        if (KindOf(h) == "button" && _stricmp(text.c_str(), answer.c_str()) == 0) return h;
    }
    return nullptr;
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
        if (!g.dump) {
            ::PostMessageA(Sheet(), PSM_SETCURSEL, static_cast<WPARAM>(id(1)), 0);
        } else {
            return MouseClick(TabRect(id(1)));
        }
    } else if (cmd == "focus") {
        if (::HWND h = Control(id(1)))
            ::SetFocus(h);
        else
            Fail(s, "no control " + s.words[1]);
    } else if (cmd == "key") {
        std::vector<WORD> modifiers;
        WORD key = 0;
        if (s.words.size() < 2 || !ParseKey(s.words[1], modifiers, key)) {
            Fail(s, "unknown key " + (s.words.size() > 1 ? s.words[1] : std::string()));
        } else if (s.words.size() > 3 && s.words[2] == "until") {
            // Once a tick, so that the dialog manager has moved the focus before it is looked at again.
            if (FocusOf() == s.words[3]) {
                Print("pressed " + std::to_string(g.pressed));
                g.pressed = 0;
                return true;
            }
            if (g.pressed == 60) {
                Fail(s, s.words[3] + " never had the focus; " + FocusOf() + " has it");
                g.pressed = 0;
                return true;
            }
            SendChord(modifiers, key);
            ++g.pressed;
            return false;
        } else {
            SendChord(modifiers, key);
        }
    } else if (cmd == "once") {
        if (Sheet() == nullptr) return false;
        const std::string all = s.text.substr(s.text.find("once") + 5);
        for (std::size_t from = 0; from <= all.size();) {
            std::size_t bar = all.find(" | ", from);
            if (bar == std::string::npos) bar = all.size();
            const std::string part = all.substr(from, bar - from);
            from = bar + 3;
            std::istringstream in(part);
            std::string what, arg;
            in >> what >> arg;
            std::vector<WORD> modifiers;
            WORD key = 0;
            if (what == "tab") {
                const RECT r = TabRect(std::atoi(arg.c_str()));
                SendMouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, false);
                SendMouse((r.left + r.right) / 2, (r.top + r.bottom) / 2, true);
            } else if (what == "click-at" && CurrentPage() != nullptr) {
                // A point of the page, in its dialog units: where a control of the page to come stands.
                std::string y;
                in >> y;
                RECT r{std::atoi(arg.c_str()), std::atoi(y.c_str()), 0, 0};
                ::MapDialogRect(CurrentPage(), &r);
                POINT at{r.left, r.top};
                ::ClientToScreen(CurrentPage(), &at);
                SendMouse(at.x, at.y, false);
                SendMouse(at.x, at.y, true);
            } else if (what == "key" && ParseKey(arg, modifiers, key)) {
                SendChord(modifiers, key);
            } else if (what == "keys") {
                SendText(part.size() > 5 ? part.substr(5) : std::string());
            } else {
                Fail(s, "once takes tab, key, keys and click-at steps, not \"" + part + "\"");
            }
        }
    } else if (cmd == "keys") {
        const std::size_t at = s.text.find("keys") + 5;
        SendText(at < s.text.size() ? s.text.substr(at) : std::string());
    } else if (cmd == "answer") {
        if (PendingBox() == nullptr) return false;
        if (::HWND button = BoxButton(s.words.size() > 1 ? s.words[1] : ""))
            return g.dump ? MouseClick(button) : (::PostMessageA(button, BM_CLICK, 0, 0), true);
        Fail(s, "the message box has no button " + (s.words.size() > 1 ? s.words[1] : std::string()));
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
        } else if (g.dump) {
            return PickItem(h, id(2));
        } else {
            // The user's choice notifies the parent; CB_SETCURSEL alone does not.
            ::SendMessageA(h, CB_SETCURSEL, static_cast<WPARAM>(id(2)), 0);
            ::SendMessageA(::GetParent(h), 0x0111, MAKEWPARAM(id(1), win::kCbnSelChange),
                           reinterpret_cast<LPARAM>(h));
        }
    } else if (cmd == "click") {
        if (::HWND h = Control(id(1)))
            return g.dump ? MouseClick(h) : (::PostMessageA(h, BM_CLICK, 0, 0), true);
        Fail(s, "no control " + s.words[1]);
    } else if (cmd == "exit") {
        ::HWND owner = Sheet() != nullptr ? Sheet() : About();
        if (owner == nullptr) return false;
        if (g.dump) return MouseClick(::GetDlgItem(owner, 1));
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

// The control's About box, through its dispatch interface as a container's script would call it; prints
// and answers the result.
HRESULT ShowAbout(::IOleObject* control) {
    ::IDispatch* dispatch = nullptr;
    HRESULT hr = control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (com::SUCCEEDED(hr)) {
        DISPPARAMS none{};
        hr = dispatch->Invoke(com::DISPID_ABOUTBOX, IID_NULL, 0, com::DISPATCH_METHOD, &none, nullptr,
                              nullptr, nullptr);
        dispatch->Release();
    }
    Print("about hr " + std::to_string(hr));
    return hr;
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
    if (g.tabChanged) {
        // Wine leaves the focus on the control of the page it hid; the page shown takes it, on its first
        // tab stop.
        g.tabChanged = false;
        ::HWND page = CurrentPage();
        if (page != nullptr && !::IsWindowVisible(::GetFocus()))
            if (::HWND first = ::GetNextDlgTabItem(page, nullptr, 0))
                ::SendMessageA(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first), 1);
    }
    if (g.dumpDue != 0) {
        // The step's input has been taken: the system's queue hands input and posted messages out before
        // a timer's.
        PrintDump(g.dumpDue);
        g.dumpDue = 0;
    } else if (!g.dump && AnswerBox()) {
        g.lastProgress = now;
    } else if (g.next < g.steps.size() && !g.steps[g.next].Modal()) {
        if (Run(g.steps[g.next])) {
            ++g.next;
            g.lastProgress = now;
            if (g.dump) g.dumpDue = static_cast<int>(g.next);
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
        s.text = line;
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

// ---- the node list, for people ----------------------------------------------------------------------------
// Without a script: a window with the built-in floor's nodes in a list view (place, name, program ID and
// whether a plug-in is registered for it) and Properties, About and Close buttons. Properties (or a double
// click) runs the chosen node's sheet, About the control's About box, each on a control created for that
// node with a client site over it; the list is disabled meanwhile, as behind any modal window. It prints
// what it shows, so that a test can find and click the buttons:
//   list N                        the window shows N nodes
//   row NODE X Y                  the centre of a node's row on the screen
//   button NAME X Y               a button's centre on the screen
//   properties NODE "NAME"        the chosen node's sheet is opening
//   sheet "CAPTION" node "NAME" exit X Y    the sheet shows, with the name on its first tab and its Exit
//   about "CAPTION" ok X Y                  the About box shows, and its OK
//   properties hr HR | about hr HR          the verb returned
// The system's values of the names that winapi.h leaves to the platform's namespaces.
constexpr UINT kWmCommand = 0x0111;
constexpr UINT kMbOk = 0, kMbIconError = 0x10, kMbIconInformation = 0x40;
constexpr DWORD kWsVisible = 0x10000000, kWsBorder = 0x00800000, kWsSysMenu = 0x00080000,
                kWsTabStop = 0x00010000;
constexpr DWORD kBsDefPushButton = 1;
constexpr int kSwShow = 5;

struct ListedNode {
    shell::SiteNode site;
    std::unique_ptr<sim::SimNode> node;
    std::unique_ptr<shell::NodeLink> link;
    std::unique_ptr<Site> clientSite;
    std::string clsidText;  // empty: no plug-in is registered for its program ID
    CLSID clsid{};
};

struct NodeList {
    std::vector<ListedNode> nodes;
    ::HWND window = nullptr, list = nullptr;
    bool inVerb = false, shown = false;  // shown: the verb's window has been reported
};
NodeList g_list;

constexpr int kListId = 100, kPropertiesId = 101, kAboutId = 102, kCloseId = 103;

int ChosenNode() {
    return static_cast<int>(
        ::SendMessageW(g_list.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Runs the Properties verb or the About box of the chosen node's control, modally.
void RunVerb(bool properties) {
    const int i = ChosenNode();
    if (g_list.inVerb || i < 0) return;
    ListedNode& n = g_list.nodes[static_cast<std::size_t>(i)];
    if (n.clsidText.empty()) {
        ::MessageBoxW(
            g_list.window,
            win::Utf8ToWide("No plug-in is registered for " + n.site.name + " (" + n.site.programId + ").")
                .c_str(),
            L"rx4container", kMbOk | kMbIconInformation);
        return;
    }
    ::IOleObject* control = nullptr;
    HRESULT hr = ::CoCreateInstance(n.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                    reinterpret_cast<void**>(&control));
    if (com::FAILED(hr)) {
        Print("create hr " + std::to_string(hr));
        ::MessageBoxW(g_list.window, L"The plug-in could not be created.", L"rx4container",
                      kMbOk | kMbIconError);
        return;
    }
    g_list.inVerb = true;
    g_list.shown = false;
    ::EnableWindow(g_list.window, 0);
    control->SetClientSite(n.clientSite.get());
    if (properties) {
        Print("properties " + std::to_string(i + 1) + " \"" + n.site.name + "\"");
        hr =
            control->DoVerb(com::OLEIVERB_PROPERTIES, nullptr, n.clientSite.get(), 0, g_list.window, nullptr);
        Print("properties hr " + std::to_string(hr));
    } else {
        hr = ShowAbout(control);
    }
    control->SetClientSite(nullptr);
    control->Close(OLECLOSE_NOSAVE);
    control->Release();
    ::EnableWindow(g_list.window, 1);
    ::SetForegroundWindow(g_list.window);
    g_list.inVerb = false;
}

std::string CentreOf(::HWND h) {
    RECT r{};
    ::GetWindowRect(h, &r);
    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

// While a verb runs: says once that its window shows, the sheet when its first tab has the node's name.
void CALLBACK WatchVerb(::HWND, UINT, UINT_PTR, DWORD) {
    if (!g_list.inVerb || g_list.shown) return;
    if (::HWND about = About()) {
        g_list.shown = true;
        Print("about \"" + TextOf(about) + "\" ok " + CentreOf(::GetDlgItem(about, 1)));
        return;
    }
    ::HWND sheet = Sheet();
    ::HWND name = sheet != nullptr ? Control(343) : nullptr;
    if (name == nullptr || TextOf(name).empty()) return;
    g_list.shown = true;
    Print("sheet \"" + TextOf(sheet) + "\" node \"" + TextOf(name) + "\" exit " +
          CentreOf(::GetDlgItem(sheet, 1)));
}

LRESULT CALLBACK ListWindow(::HWND h, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case kWmCommand:
            if (LOWORD(w) == kPropertiesId) RunVerb(true);
            if (LOWORD(w) == kAboutId) RunVerb(false);
            if (LOWORD(w) == kCloseId) ::DestroyWindow(h);
            return 0;
        case WM_NOTIFY: {
            const auto* n = reinterpret_cast<const NMHDR*>(l);
            if (n->idFrom == kListId && n->code == NM_DBLCLK) RunVerb(true);
            return 0;
        }
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(h, message, w, l);
    }
}

int RunNodeList(shell::Offer offer) {
    const auto start = std::chrono::steady_clock::now();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &t);
    auto clock = [start] {
        return std::chrono::duration_cast<sim::Millis>(std::chrono::steady_clock::now() - start);
    };
    for (shell::SiteNode& s : shell::DefaultSite()) {
        ListedNode n;
        n.node = std::make_unique<sim::SimNode>(s.name, clock, local, s.programId);
        n.node->SetClimate(s.climate);
        for (const auto& [index, value] : s.values) n.node->Put(index, value);
        n.link = std::make_unique<shell::NodeLink>(*n.node);
        n.clientSite = std::make_unique<Site>(*n.link, offer);
        if (!FindClass(s.programId, n.clsid, n.clsidText)) n.clsidText.clear();
        n.site = std::move(s);
        g_list.nodes.push_back(std::move(n));
    }

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&controls);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW cls{};
    cls.lpfnWndProc = &ListWindow;
    cls.hInstance = instance;
    cls.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = L"Rx4ContainerNodes";
    ::RegisterClassW(&cls);
    g_list.window = ::CreateWindowExW(0, cls.lpszClassName, L"rx4container - simulated site",
                                      WS_OVERLAPPED | WS_CAPTION | kWsSysMenu | WS_MINIMIZEBOX, 0, 0, 600,
                                      330, nullptr, nullptr, instance, nullptr);
    const HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    auto child = [&](const wchar_t* kind, const wchar_t* text, DWORD style, int x, int y, int cx, int cy,
                     int id) {
        ::HWND c = ::CreateWindowExW(0, kind, text, WS_CHILD | kWsVisible | kWsTabStop | style, x, y, cx, cy,
                                     g_list.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     instance, nullptr);
        ::SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
        return c;
    };
    g_list.list = child(WC_LISTVIEWW, L"", kWsBorder | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 8, 8,
                        470, 270, kListId);
    ::SendMessageW(g_list.list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const struct {
        const wchar_t* title;
        int width;
    } columns[] = {{L"Node", 40}, {L"Name", 130}, {L"Program ID", 170}, {L"Plug-in", 126}};
    for (int c = 0; c < 4; ++c) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<wchar_t*>(columns[c].title);
        col.cx = columns[c].width;
        ::SendMessageW(g_list.list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c),
                       reinterpret_cast<LPARAM>(&col));
    }
    for (std::size_t i = 0; i < g_list.nodes.size(); ++i) {
        const ListedNode& n = g_list.nodes[i];
        const std::wstring texts[] = {std::to_wstring(i + 1), win::Utf8ToWide(n.site.name),
                                      win::Utf8ToWide(n.site.programId),
                                      n.clsidText.empty() ? L"none registered" : L"Rx4_3d5"};
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<wchar_t*>(texts[0].c_str());
        ::SendMessageW(g_list.list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        for (int c = 1; c < 4; ++c) {
            item.iSubItem = c;
            item.pszText = const_cast<wchar_t*>(texts[c].c_str());
            ::SendMessageW(g_list.list, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        }
    }
    LVITEMW first{};
    first.stateMask = first.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(g_list.list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
    ::HWND properties = child(L"BUTTON", L"Properties", kBsDefPushButton, 490, 8, 90, 26, kPropertiesId);
    ::HWND about = child(L"BUTTON", L"About", BS_PUSHBUTTON, 490, 42, 90, 26, kAboutId);
    ::HWND close = child(L"BUTTON", L"Close", BS_PUSHBUTTON, 490, 252, 90, 26, kCloseId);
    ::ShowWindow(g_list.window, kSwShow);
    ::UpdateWindow(g_list.window);
    ::SetFocus(g_list.list);
    ::SetTimer(nullptr, 0, 100, &WatchVerb);
    Print("list " + std::to_string(g_list.nodes.size()));
    for (std::size_t i = 0; i < g_list.nodes.size(); ++i) {
        RECT r{};
        r.left = LVIR_LABEL;
        ::SendMessageW(g_list.list, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
        ::MapWindowPoints(g_list.list, nullptr, reinterpret_cast<POINT*>(&r), 2);
        Print("row " + std::to_string(i + 1) + " " + std::to_string((r.left + r.right) / 2) + " " +
              std::to_string((r.top + r.bottom) / 2));
    }
    Print("button Properties " + CentreOf(properties));
    Print("button About " + CentreOf(about));
    Print("button Close " + CentreOf(close));

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!::IsDialogMessageW(g_list.window, &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    shell::Offer offer = shell::Offer::Both;
    std::chrono::milliseconds latency{0};
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--offer" && i + 1 < argc) {
            // Anything else offers both.
            if (!shell::ParseOffer(argv[++i], offer)) offer = shell::Offer::Both;
        } else if (a == "--dump") {
            g.dump = true;
        } else if (a == "--latency" && i + 1 < argc) {
            latency = std::chrono::milliseconds(std::atoi(argv[++i]));
        } else if (a == "--snapdir" && i + 1 < argc) {
            g.snapDir = argv[++i];
        } else {
            script = argv[i];
        }
    }
    if (script == nullptr) {
        ::CoInitialize(nullptr);
        const int status = RunNodeList(offer);
        ::CoUninitialize();
        return status;
    }
    if (!ReadScript(script)) {
        std::fprintf(
            stderr,
            "usage: rx4container [--offer both|reader|writer|none] [--dump] [--latency MS] [--snapdir DIR] "
            "[SCRIPT]\n");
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
    // A slow node: the plug-in's calls go through a channel that takes the latency, on the UI thread.
    shell::Channel channel(1, node, nullptr);
    channel.SetLatency(latency);
    if (latency.count() > 0) link.UseChannel(&channel);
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
    if (g.dump) ::SetWindowsHookExA(WH_GETMESSAGE, &AsOnWindows, nullptr, ::GetCurrentThreadId());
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
        if (g.dump) g.dumpDue = static_cast<int>(g.next);
        if (s.words[0] == "properties") {
            hr = g.control->DoVerb(com::OLEIVERB_PROPERTIES, nullptr, &site, 0, nullptr, nullptr);
            Print("properties hr " + std::to_string(hr));
        } else {
            hr = ShowAbout(g.control);
        }
    }
    if (g.dumpDue != 0) PrintDump(g.dumpDue);
    g.control->SetClientSite(nullptr);
    g.control->Close(OLECLOSE_NOSAVE);
    const ULONG left = g.control->Release();
    Print("released " + std::to_string(left) + " site references " + std::to_string(site.References()));
    ::CoUninitialize();
    return g.failures == 0 ? 0 : 1;
}
