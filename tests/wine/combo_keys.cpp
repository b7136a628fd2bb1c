// What the system's drop-down combo box (CBS_DROPDOWN) does with the user's keys and mouse: a dialog with
// one such combo box holding "OFF", "ON ", "Auto" and a push button, driven by real input (SendInput),
// printing after each step the combo box's current selection, its edit text and the notifications its
// parent received, each with the selection and text at that moment. Run under Wine by
// tests/wine/combo_keys.sh; the rules the Linux window model follows were read off its output.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// These ids go into the template's two items, let GetDlgItem find the controls, and let DialogProc
// pick out the combo box's WM_COMMAND messages.
constexpr int kComboId = 100, kButtonId = 200;
HWND dialog = nullptr;
// DialogProc appends to this log during a step. Show prints and empties it, so what gets printed
// belongs to the step just done.
std::string events;

// The buffer holds 255 characters and the terminator, and longer text is cut. It starts zeroed, so
// a failed call yields an empty string.
std::string TextOf(HWND w) {
    char text[256] = {};
    GetWindowTextA(w, text, sizeof text);
    return text;
}

HWND Combo() {
    return GetDlgItem(dialog, kComboId);
}

const char* CodeName(int code) {
    switch (code) {
        case CBN_SELCHANGE:
            return "SELCHANGE";
        case CBN_DBLCLK:
            return "DBLCLK";
        case CBN_SETFOCUS:
            return "SETFOCUS";
        case CBN_KILLFOCUS:
            return "KILLFOCUS";
        case CBN_EDITCHANGE:
            return "EDITCHANGE";
        case CBN_EDITUPDATE:
            return "EDITUPDATE";
        case CBN_DROPDOWN:
            return "DROPDOWN";
        case CBN_CLOSEUP:
            return "CLOSEUP";
        case CBN_SELENDOK:
            return "SELENDOK";
        case CBN_SELENDCANCEL:
            return "SELENDCANCEL";
        default:
            return "?";
    }
}

// The selection and text are asked for while the notification is still being handled, so the log
// holds the state the parent sees at that moment, which may differ from what Show reads after the
// step. With item 1 selected and its text in the edit field, a selection change is logged as
// SELCHANGE(1,"ON "); the quotes keep the trailing space visible.
INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == kComboId) {
        const int sel = static_cast<int>(SendMessageA(Combo(), CB_GETCURSEL, 0, 0));
        events += std::string(" ") + CodeName(HIWORD(wParam)) + "(" + std::to_string(sel) + ",\"" +
                  TextOf(Combo()) + "\")";
        return TRUE;
    }
    return FALSE;
}

// SendInput only queues input, so an empty message queue does not prove that a step is over.
// Twenty rounds, with a 10 ms sleep after each, give late messages about 200 ms to arrive.
void Pump() {
    for (int round = 0; round < 20; ++round) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // IsDialogMessageA gives Tab its meaning of moving the focus, which Begin and End rely
            // on. It translates and dispatches what it handles, so just the messages it declines
            // are dispatched here.
            if (!IsDialogMessageA(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        Sleep(10);
    }
}

// With alt, four events go out in the order Alt down, key down, key up, Alt up, so the key is
// pressed while Alt is held. One SendInput call keeps other input from falling between them.
void Key(WORD vk, bool alt = false) {
    std::vector<INPUT> in;
    auto add = [&](WORD k, bool up) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = k;
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.push_back(i);
    };
    if (alt) add(VK_MENU, false);
    add(vk, false);
    add(vk, true);
    if (alt) add(VK_MENU, true);
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    Pump();
}

// Sends characters as Unicode input instead of virtual keys, so case and spaces arrive as written
// whatever the keyboard layout or Shift state. Pumping after each character lets its notifications
// be logged before the next one is sent.
void Type(const char* text) {
    for (const char* c = text; *c != 0; ++c) {
        INPUT i[2]{};
        i[0].type = i[1].type = INPUT_KEYBOARD;
        i[0].ki.wScan = i[1].ki.wScan = static_cast<unsigned char>(*c);
        i[0].ki.dwFlags = KEYEVENTF_UNICODE;
        i[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        SendInput(2, i, sizeof(INPUT));
        Pump();
    }
}

// A left click on item index of the dropped list.
void ClickItem(int index) {
    // The list must already be dropped, as the click lands on whatever is at that screen position.
    // The size field has to be filled in before GetComboBoxInfo is called.
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(Combo(), &info);
    RECT r{};
    // The rectangle comes back in the list's client coordinates, hence the conversion of its
    // centre to screen coordinates for SetCursorPos.
    SendMessageA(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(info.hwndList, &p);
    SetCursorPos(p.x, p.y);
    Pump();
    // These events carry no movement flag, so the click happens where the pointer already is.
    INPUT i[2]{};
    i[0].type = i[1].type = INPUT_MOUSE;
    i[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    i[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, i, sizeof(INPUT));
    Pump();
    // Away from every list, so that no list that drops later follows the pointer.
    SetCursorPos(1000, 700);
    Pump();
}

void Show(const char* step) {
    const int sel = static_cast<int>(SendMessageA(Combo(), CB_GETCURSEL, 0, 0));
    const bool dropped = SendMessageA(Combo(), CB_GETDROPPEDSTATE, 0, 0) != 0;
    std::printf("  %-26s sel=%d text=\"%s\"%s |%s\n", step, sel, TextOf(Combo()).c_str(),
                dropped ? " dropped" : "", events.c_str());
    // Emptied after printing, so the next step starts with a clean log; the flush gets the line
    // out even if a later step hangs.
    events.clear();
    std::fflush(stdout);
}

// The combo box shows item start, as after a read, and has the focus with its text selected.
void Begin(const char* name, int start) {
    std::printf("%s (starting at item %d)\n", name, start);
    // A start of -1 leaves no item selected and clears the edit text.
    SendMessageA(Combo(), CB_SETCURSEL, static_cast<WPARAM>(start), 0);
    // The focus is put on the button first so that the Tab below starts from a known place and
    // gives the combo box a real focus change. Notifications from this preparation are discarded
    // before that Tab.
    SetFocus(GetDlgItem(dialog, kButtonId));
    Pump();
    events.clear();
    Key(VK_TAB);  // from the button to the combo box
    SendMessageA(Combo(), CB_SETEDITSEL, 0,
                 MAKELPARAM(0, -1));  // all its text selected, as typing replaces it
    Pump();
    Show("focus by Tab");
}

void End() {
    Key(VK_TAB);
    Show("Tab away (kill focus)");
}

// Builds a DLGTEMPLATE in memory, followed by its items, as a run of 16-bit words. The order of
// the pushes is the layout the system reads, so no field can be moved or dropped.
std::vector<WORD> Template() {
    std::vector<WORD> t;
    auto dword = [&](DWORD d) {
        t.push_back(LOWORD(d));
        t.push_back(HIWORD(d));
    };
    auto text = [&](const wchar_t* s) {
        for (; *s != 0; ++s) t.push_back(static_cast<WORD>(*s));
        t.push_back(0);
    };
    // Each item must start on a DWORD boundary, that is, after an even number of words. The header
    // takes 32 words and needs no padding; the combo box item takes 13, making 45, so one zero
    // word is added before the button.
    auto align = [&] {
        if (t.size() % 2 != 0) t.push_back(0);
    };
    dword(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT);
    dword(0);
    // Must equal the number of items appended below.
    t.push_back(2);  // controls
    t.insert(t.end(), {10, 10, 200, 120});
    t.push_back(0);  // menu
    t.push_back(0);  // class
    text(L"combo");
    // The point size and font name are read because DS_SETFONT is among the styles.
    t.push_back(8);
    text(L"MS Sans Serif");
    align();
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN);
    dword(0);
    // For a drop-down combo box the height, here 13 + 72 = 85 dialog units, includes the dropped
    // list. 0xFFFF announces that the next word is a predefined class, not a class name.
    t.insert(t.end(), {10, 10, 60, 13 + 8 * 9, kComboId, 0xFFFF, 0x0085});
    text(L"");
    t.push_back(0);
    align();
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON);
    dword(0);
    t.insert(t.end(), {100, 10, 50, 14, kButtonId, 0xFFFF, 0x0080});
    text(L"Write");
    t.push_back(0);
    return t;
}

// One step of a case: text typed, a key pressed (with Alt or not), an item of the dropped list clicked,
// or the focus given to the button.
struct Step {
    // The operation decides which field below counts: text for Type, vk for Press and AltPress,
    // item for Click, none for FocusButton.
    enum Op { Type, Press, AltPress, Click, FocusButton } op;
    const char* text = "";
    WORD vk = 0;
    int item = 0;
};

// Used for labels alone: a key missing here is still pressed, but its step prints as "?".
std::string KeyName(WORD vk) {
    switch (vk) {
        case VK_F4:
            return "F4";
        case VK_DOWN:
            return "Down";
        case VK_UP:
            return "Up";
        case VK_RETURN:
            return "Enter";
        case VK_ESCAPE:
            return "Escape";
        case VK_BACK:
            return "Backspace";
        case VK_HOME:
            return "Home";
        case VK_END:
            return "End";
        default:
            return "?";
    }
}

// Performs the input, which pumps messages until the step has settled, and then prints the state
// under a label such as "Alt+Down".
void Run(const Step& s) {
    std::string label;
    switch (s.op) {
        case Step::Type:
            Type(s.text);
            label = std::string("typed \"") + s.text + "\"";
            break;
        case Step::Press:
        case Step::AltPress:
            Key(s.vk, s.op == Step::AltPress);
            label = (s.op == Step::AltPress ? "Alt+" : "") + KeyName(s.vk);
            break;
        case Step::Click:
            ClickItem(s.item);
            label = "click item " + std::to_string(s.item);
            break;
        case Step::FocusButton:
            SetFocus(GetDlgItem(dialog, kButtonId));
            Pump();
            label = "focus to the button";
            break;
    }
    Show(label.c_str());
}

}  // namespace

int main() {
    std::vector<WORD> t = Template();
    dialog = CreateDialogIndirectA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()),
                                   nullptr, DialogProc);
    if (dialog == nullptr) {
        std::printf("no dialog: %lu\n", GetLastError());
        return 1;
    }
    // The combo box has no CBS_SORT style, so the items keep this order and the cases can rely on
    // OFF being 0, ON 1 and Auto 2.
    for (const char* item : {"OFF", "ON ", "Auto"})
        SendMessageA(Combo(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // SendInput delivers keys to the foreground window, so the dialog has to be in front before
    // the first case.
    SetForegroundWindow(dialog);
    SetCursorPos(1000, 700);
    Pump();

    using S = Step;
    // These helpers fill Step by position (op, text, vk, item), so reordering its fields would
    // break them.
    const auto type = [](const char* text) { return S{S::Type, text}; };
    const auto key = [](WORD vk) { return S{S::Press, "", vk}; };
    const auto alt = [](WORD vk) { return S{S::AltPress, "", vk}; };
    const auto click = [](int item) { return S{S::Click, "", 0, item}; };
    // All cases share one dialog, and Begin sets the selection and focus anew for each. A case
    // with three steps prints its heading and five lines: the focus by Tab, the three steps and
    // the Tab away.
    const struct {
        const char* name;
        int start;
        std::vector<Step> steps;
    } cases[] = {
        {"type an item's full text \"ON \"", 0, {type("ON ")}},
        {"type the prefix \"ON\"", 0, {type("ON")}},
        {"type \"on \" in lower case", 0, {type("on ")}},
        {"type \"O\", the prefix of two items", 2, {type("O")}},
        {"type text that matches nothing", 0, {type("xyz")}},
        {"clear the text", 1, {key(VK_BACK)}},
        {"type \"ON\", then the focus to the Write button", 0, {type("ON"), S{S::FocusButton}}},
        {"drop with F4, Down, Enter", 0, {key(VK_F4), key(VK_DOWN), key(VK_RETURN)}},
        {"drop with Alt+Down, Down, Down, Alt+Up", 0, {alt(VK_DOWN), key(VK_DOWN), key(VK_DOWN), alt(VK_UP)}},
        {"drop with F4, Down, Escape", 0, {key(VK_F4), key(VK_DOWN), key(VK_ESCAPE)}},
        {"drop with F4, Down, F4", 0, {key(VK_F4), key(VK_DOWN), key(VK_F4)}},
        {"drop with F4, then click an item", 0, {key(VK_F4), click(2)}},
        {"drop with F4, then click the item already chosen", 1, {key(VK_F4), click(1)}},
        {"type \"ON\" with the list dropped, then Enter", 0, {key(VK_F4), type("ON"), key(VK_RETURN)}},
        {"type \"xyz\" with the list dropped, then F4", 0, {key(VK_F4), type("xyz"), key(VK_F4)}},
        {"Down, Down, Up with the list closed", 0, {key(VK_DOWN), key(VK_DOWN), key(VK_DOWN), key(VK_UP)}},
        {"drop after typing \"ON\", then Enter", 0, {type("ON"), key(VK_F4), key(VK_RETURN)}},
        {"drop after typing \"ON \", then F4", 0, {type("ON "), key(VK_F4), key(VK_F4)}},
        {"drop after typing \"xyz\", then Down", 1, {type("xyz"), key(VK_F4), key(VK_DOWN), key(VK_RETURN)}},
        {"type \"on\" and then clear it with the list dropped",
         0,
         {key(VK_F4), type("on"), key(VK_BACK), key(VK_BACK), key(VK_RETURN)}},
        {"drop with no selection, Down, Enter", -1, {key(VK_F4), key(VK_DOWN), key(VK_RETURN)}},
        {"Down after typing \"ON\"", 0, {type("ON"), key(VK_DOWN)}},
        {"Down after typing \"xyz\"", 0, {type("xyz"), key(VK_DOWN)}},
        {"Down with no selection", -1, {key(VK_DOWN)}},
        {"Up after typing \"Au\"", 0, {type("Au"), key(VK_UP)}},
        {"Up after typing \"xyz\", then Up at the first item", 2, {type("xyz"), key(VK_UP), key(VK_UP)}},
        {"drop after typing \"Au\", Up", 0, {type("Au"), key(VK_F4), key(VK_UP), key(VK_RETURN)}},
        {"Home and End with the list closed", 1, {key(VK_END), key(VK_HOME)}},
    };
    for (const auto& c : cases) {
        Begin(c.name, c.start);
        for (const Step& s : c.steps) Run(s);
        // A case ending with FocusButton has already taken the focus from the combo box, and
        // another Tab would bring it back. Calling back() requires every case to have at least one
        // step.
        if (c.steps.back().op != Step::FocusButton) End();
    }
    DestroyWindow(dialog);
    return 0;
}
