#pragma once
// Windows and controls. The model is the truth: a window is a record with a handle, a control ID, a
// parent, a text and, by kind, a check state or a list of items and a selection; the Display is told of
// every change. Framework objects (CWnd and its descendants) are attached to windows by handle.
// Message maps route commands, timers and verbs to member functions, searched from the most derived
// class to its bases.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/loop.h"
#include "ui/runtime.h"
#include "ui/types.h"

namespace ui {

class CWnd;
class CCmdTarget;
struct ResourceTable;

struct WindowRec {
    HWND hwnd = 0;
    HWND parent = 0;
    int id = IDC_STATIC;
    WindowKind kind = WindowKind::Static;
    std::string text;  // caption, label or edit text, in UTF-8
    UINT style = 0;
    Rect rect;  // dialog units, relative to the parent
    bool visible = true;
    bool enabled = true;
    int check = 0;                             // option buttons: 1 checked, 0 not
    std::vector<std::string> items;            // combo box items; a sheet's tab titles
    int sel = -1;                              // combo box selection; a sheet's active tab
    bool dropped = false;                      // combo box: its list is dropped down
    int templateId = 0;                        // dialogs and pages: their template
    const ResourceTable* resources = nullptr;  // icons: the module resources its text names
    CWnd* object = nullptr;                    // the permanent framework object, if any

    friend bool operator==(const WindowRec&, const WindowRec&) = default;
};

// ---- message maps --------------------------------------------------------------------------------

struct MsgMapEntry {
    UINT message;  // WM_COMMAND, WM_TIMER or WM_OLEVERB
    UINT code;     // notification code (WM_COMMAND); verb-name string (WM_OLEVERB)
    int id;        // control ID (WM_COMMAND); verb number (WM_OLEVERB)
    INT_PTR (*thunk)(CCmdTarget& target, UINT_PTR param);
    int idLast = 0;  // WM_COMMAND: the entry covers id..idLast when idLast is greater than id
};

struct MessageMap {
    const MessageMap* base;
    std::span<const MsgMapEntry> entries;
};

namespace detail {
template <class>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
    using type = C;
};
template <auto Fn>
using ClassOf = typename MemberOf<decltype(Fn)>::type;

template <auto Fn>
INT_PTR CommandThunk(CCmdTarget& t, UINT_PTR) {
    (static_cast<ClassOf<Fn>&>(t).*Fn)();
    return 1;
}
template <auto Fn>
INT_PTR CommandIdThunk(CCmdTarget& t, UINT_PTR id) {
    (static_cast<ClassOf<Fn>&>(t).*Fn)(static_cast<UINT>(id));
    return 1;
}
template <auto Fn>
INT_PTR TimerThunk(CCmdTarget& t, UINT_PTR id) {
    (static_cast<ClassOf<Fn>&>(t).*Fn)(id);
    return 1;
}
template <auto Fn>
INT_PTR VerbThunk(CCmdTarget& t, UINT_PTR) {
    return (static_cast<ClassOf<Fn>&>(t).*Fn)(nullptr, 0, nullptr);
}
}  // namespace detail

// A click (or other notification) of control id runs Fn().
template <auto Fn>
constexpr MsgMapEntry OnCommandEntry(int id, UINT code = BN_CLICKED) {
    return {WM_COMMAND, code, id, &detail::CommandThunk<Fn>};
}
// A click (or other notification) of any control first..last runs Fn(id).
template <auto Fn>
constexpr MsgMapEntry OnCommandRangeEntry(int first, int last, UINT code = BN_CLICKED) {
    return {WM_COMMAND, code, first, &detail::CommandIdThunk<Fn>, last};
}
// A timer message, whatever its timer ID, runs Fn(id).
template <auto Fn>
constexpr MsgMapEntry OnTimerEntry() {
    return {WM_TIMER, 0, 0, &detail::TimerThunk<Fn>};
}
// Verb number verb (named by string nameId) runs Fn(message, parent, rectangle).
template <auto Fn>
constexpr MsgMapEntry OnVerbEntry(int verb, UINT nameId) {
    return {WM_OLEVERB, nameId, verb, &detail::VerbThunk<Fn>};
}

// One line in a class body declares its run-time class (UI_DECLARE_RUNTIME_CLASS) and a message map
// of its own with the override that returns it. The map is defined with the class's entries and its
// base's map: `const ui::MessageMap C::kMessageMap{&Base::kMessageMap, kEntries};`.
// clang-format off
#define UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP()                                                  \
    UI_DECLARE_RUNTIME_CLASS();                                                                     \
    const ::ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }                 \
    static const ::ui::MessageMap kMessageMap
// clang-format on

class CCmdTarget : public CObject {
  public:
    UI_DECLARE_RUNTIME_CLASS();
    virtual const MessageMap* GetMessageMap() const { return &kMessageMap; }

    // Runs the first matching entry of the message maps; nullopt when no class has one.
    std::optional<INT_PTR> Dispatch(UINT message, UINT code, int id, UINT_PTR param);

    static const MessageMap kMessageMap;
};

// ---- windows -------------------------------------------------------------------------------------

class CWnd : public CCmdTarget {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = 0;
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The window's permanent object, else a wrapper that lives as long as the window; null for no window.
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);

    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Attaches this object to the child of parent with the given ID.
    BOOL SubclassDlgItem(int id, CWnd* parent);

    CWnd* GetParent() const;
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;

    // Window text in the ANSI code page (ui/ansi.h), as the system's "A" functions take and give it.
    void SetWindowText(const std::string& text);
    void GetWindowText(std::string& text) const;
    std::string GetWindowText() const;
    BOOL ShowWindow(int cmd);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable);
    BOOL IsWindowEnabled() const;

    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs);
    BOOL KillTimer(UINT_PTR id);

    virtual BOOL DestroyWindow();
    // Text and caption in the ANSI code page.
    int MessageBox(const std::string& text, const std::string& caption = "Error", UINT type = MB_OK);

    // A command from a child control (or a button of this window); routes it through the message map.
    virtual BOOL OnCommand(int id, UINT code);
    virtual void OnTimer(UINT_PTR id);
    // The user closes the window; the default destroys it.
    virtual void OnClose() { DestroyWindow(); }
    // Called after the window has been destroyed.
    virtual void PostNcDestroy() {}

    // Delivers a timer message: through the message map, else to OnTimer.
    void SendTimer(UINT_PTR id);

  protected:
    // The default window procedure: nothing to do for the messages handled here.
    void Default() {}
};

class CEdit : public CWnd {
  public:
    UI_DECLARE_RUNTIME_CLASS();
    BOOL SetReadOnly(BOOL readOnly = TRUE);
};

class CComboBox : public CWnd {
  public:
    UI_DECLARE_RUNTIME_CLASS();
    int GetCount() const;
    int GetCurSel() const;
    // Selects item index (-1 clears the selection); returns the index, or -1 (CB_ERR) when out of range.
    int SetCurSel(int index);
    // The item's text in the ANSI code page.
    std::string GetLBText(int index) const;
};

class CButton : public CWnd {
  public:
    UI_DECLARE_RUNTIME_CLASS();
    int GetCheck() const;
    void SetCheck(int check);
};

// ---- the window model ------------------------------------------------------------------------------

// Creates a window record (its hwnd is assigned) and tells the Display.
HWND CreateWindowRec(WindowRec rec);
// Creates the controls of a template as children of parent, in template order.
void CreateControls(HWND parent, const struct DialogTemplate& tmpl);
// Destroys a window, its children first; timers end, objects are detached, the Display is told.
void DestroyWindowRec(HWND hwnd);
bool IsWindow(HWND hwnd);
const WindowRec* GetWindow(HWND hwnd);
// Changes a window through f and tells the Display when that changed anything; false when there is no
// such window.
bool ModifyWindow(HWND hwnd, const std::function<void(WindowRec&)>& f);
// Sets a button's check state; an option button is a tab stop while it is checked and no longer one
// when it is not, as Win32's button makes it, so that Tab comes to a group's checked option button.
void SetButtonCheck(WindowRec& button, int check);
std::vector<HWND> GetChildren(HWND parent);
HWND FindChild(HWND parent, int id);
std::vector<HWND> GetTopLevelWindows();
// Every window, parents before children, in creation order.
std::vector<const WindowRec*> AllWindows();
// An icon window's picture (the icon resource its text names, 32 × 32) as a PNG data: URL, or "".
std::string IconDataUrl(const WindowRec& icon);

// Modal windows, innermost last: input reaches only the innermost modal window and its descendants.
void PushModal(HWND hwnd);
void PopModal(HWND hwnd);
HWND TopModal();

namespace detail {
bool FireDueTimer(Millis now);
std::optional<Millis> NextTimerDue();
}  // namespace detail

}  // namespace ui
