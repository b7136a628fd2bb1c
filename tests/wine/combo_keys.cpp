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

constexpr int kComboId = 100, kButtonId = 200;
HWND dialog = nullptr;
std::string events;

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

void Pump() {
    for (int round = 0; round < 20; ++round) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!IsDialogMessageA(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        Sleep(10);
    }
}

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
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    GetComboBoxInfo(Combo(), &info);
    RECT r{};
    SendMessageA(info.hwndList, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(info.hwndList, &p);
    SetCursorPos(p.x, p.y);
    Pump();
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
    events.clear();
    std::fflush(stdout);
}

// The combo box shows item start, as after a read, and has the focus with its text selected.
void Begin(const char* name, int start) {
    std::printf("%s (starting at item %d)\n", name, start);
    SendMessageA(Combo(), CB_SETCURSEL, static_cast<WPARAM>(start), 0);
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
    auto align = [&] {
        if (t.size() % 2 != 0) t.push_back(0);
    };
    dword(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT);
    dword(0);
    t.push_back(2);  // controls
    t.insert(t.end(), {10, 10, 200, 120});
    t.push_back(0);  // menu
    t.push_back(0);  // class
    text(L"combo");
    t.push_back(8);
    text(L"MS Sans Serif");
    align();
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN);
    dword(0);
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

}  // namespace

int main() {
    std::vector<WORD> t = Template();
    dialog = CreateDialogIndirectA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(t.data()),
                                   nullptr, DialogProc);
    if (dialog == nullptr) {
        std::printf("no dialog: %lu\n", GetLastError());
        return 1;
    }
    for (const char* item : {"OFF", "ON ", "Auto"})
        SendMessageA(Combo(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SetForegroundWindow(dialog);
    SetCursorPos(1000, 700);
    Pump();

    Begin("type an item's full text \"ON \"", 0);
    Type("ON ");
    Show("typed \"ON \"");
    End();

    Begin("type the prefix \"ON\"", 0);
    Type("ON");
    Show("typed \"ON\"");
    End();

    Begin("type \"on \" in lower case", 0);
    Type("on ");
    Show("typed \"on \"");
    End();

    Begin("type \"O\", the prefix of two items", 2);
    Type("O");
    Show("typed \"O\"");
    End();

    Begin("type text that matches nothing", 0);
    Type("xyz");
    Show("typed \"xyz\"");
    End();

    Begin("clear the text", 1);
    Key(VK_BACK);
    Show("Backspace");
    End();

    Begin("type \"ON\", then the Write button clicked by Enter", 0);
    Type("ON");
    Show("typed \"ON\"");
    SetFocus(GetDlgItem(dialog, kButtonId));
    Pump();
    Show("focus to the button");

    Begin("drop with F4, Down, Enter", 0);
    Key(VK_F4);
    Show("F4");
    Key(VK_DOWN);
    Show("Down");
    Key(VK_RETURN);
    Show("Enter");
    End();

    Begin("drop with Alt+Down, Down, Down, Alt+Up", 0);
    Key(VK_DOWN, true);
    Show("Alt+Down");
    Key(VK_DOWN);
    Show("Down");
    Key(VK_DOWN);
    Show("Down");
    Key(VK_UP, true);
    Show("Alt+Up");
    End();

    Begin("drop with F4, Down, Escape", 0);
    Key(VK_F4);
    Show("F4");
    Key(VK_DOWN);
    Show("Down");
    Key(VK_ESCAPE);
    Show("Escape");
    End();

    Begin("drop with F4, Down, F4", 0);
    Key(VK_F4);
    Show("F4");
    Key(VK_DOWN);
    Show("Down");
    Key(VK_F4);
    Show("F4");
    End();

    Begin("drop with F4, then click an item", 0);
    Key(VK_F4);
    Show("F4");
    ClickItem(2);
    Show("click item 2");
    End();

    Begin("drop with F4, then click the item already chosen", 1);
    Key(VK_F4);
    Show("F4");
    ClickItem(1);
    Show("click item 1");
    End();

    Begin("type \"ON\" with the list dropped, then Enter", 0);
    Key(VK_F4);
    Show("F4");
    Type("ON");
    Show("typed \"ON\"");
    Key(VK_RETURN);
    Show("Enter");
    End();

    Begin("type \"xyz\" with the list dropped, then F4", 0);
    Key(VK_F4);
    Show("F4");
    Type("xyz");
    Show("typed \"xyz\"");
    Key(VK_F4);
    Show("F4");
    End();

    Begin("Down, Down, Up with the list closed", 0);
    Key(VK_DOWN);
    Show("Down");
    Key(VK_DOWN);
    Show("Down");
    Key(VK_DOWN);
    Show("Down (past the last)");
    Key(VK_UP);
    Show("Up");
    End();

    Begin("drop after typing \"ON\", then Enter", 0);
    Type("ON");
    Show("typed \"ON\"");
    Key(VK_F4);
    Show("F4");
    Key(VK_RETURN);
    Show("Enter");
    End();

    Begin("drop after typing \"ON \", then F4", 0);
    Type("ON ");
    Show("typed \"ON \"");
    Key(VK_F4);
    Show("F4");
    Key(VK_F4);
    Show("F4");
    End();

    Begin("drop after typing \"xyz\", then Down", 1);
    Type("xyz");
    Show("typed \"xyz\"");
    Key(VK_F4);
    Show("F4");
    Key(VK_DOWN);
    Show("Down");
    Key(VK_RETURN);
    Show("Enter");
    End();

    Begin("type \"on\" and then clear it with the list dropped", 0);
    Key(VK_F4);
    Show("F4");
    Type("on");
    Show("typed \"on\"");
    Key(VK_BACK);
    Key(VK_BACK);
    Show("Backspace twice");
    Key(VK_RETURN);
    Show("Enter");
    End();

    Begin("drop with no selection, Down, Enter", -1);
    Key(VK_F4);
    Show("F4");
    Key(VK_DOWN);
    Show("Down");
    Key(VK_RETURN);
    Show("Enter");
    End();

    Begin("Down after typing \"ON\"", 0);
    Type("ON");
    Show("typed \"ON\"");
    Key(VK_DOWN);
    Show("Down");
    End();

    Begin("Down after typing \"xyz\"", 0);
    Type("xyz");
    Show("typed \"xyz\"");
    Key(VK_DOWN);
    Show("Down");
    End();

    Begin("Down with no selection", -1);
    Key(VK_DOWN);
    Show("Down");
    End();

    Begin("Up after typing \"Au\"", 0);
    Type("Au");
    Show("typed \"Au\"");
    Key(VK_UP);
    Show("Up");
    End();

    Begin("Up after typing \"xyz\", then Up at the first item", 2);
    Type("xyz");
    Show("typed \"xyz\"");
    Key(VK_UP);
    Show("Up");
    Key(VK_UP);
    Show("Up");
    End();

    Begin("drop after typing \"Au\", Up", 0);
    Type("Au");
    Show("typed \"Au\"");
    Key(VK_F4);
    Show("F4");
    Key(VK_UP);
    Show("Up");
    Key(VK_RETURN);
    Show("Enter");
    End();

    Begin("Home and End with the list closed", 1);
    Key(VK_END);
    Show("End");
    Key(VK_HOME);
    Show("Home");
    End();

    DestroyWindow(dialog);
    return 0;
}
