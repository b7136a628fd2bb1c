// Windows and controls on Windows: a framework object is attached to a real window by its handle; the
// calls are the system's, with text in the ANSI code page as the "A" functions take it.
#include "winapi.h"
// The platform headers after the system's.
#include <algorithm>
#include <map>
#include <memory>

#include "ui/window.h"
#include "windows_internal.h"

namespace ui {

namespace {
// Maps a window to the object attached to it, without owning the object. A handle has at most one
// entry, since Attach refuses a second.
std::map<HWND, CWnd*>& Permanent() {
    static std::map<HWND, CWnd*> objects;
    return objects;
}
// The objects FromHandle gives for windows without a permanent one; dropped once their window is gone.
std::map<HWND, std::unique_ptr<CWnd>>& Temporary() {
    static std::map<HWND, std::unique_ptr<CWnd>> objects;
    return objects;
}
}  // namespace

// ---- CWnd --------------------------------------------------------------------------------------------

CWnd::~CWnd() {
    // An object that still owns its window takes it along, as the framework does.
    if (m_hWnd != 0 && FromHandlePermanent(m_hWnd) == this) {
        // Detaching first takes this object out of the map, so messages sent while the window is
        // destroyed can't find an object that is half gone. Temporary objects fail the test above
        // and leave their window alone.
        const HWND h = Detach();
        ::DestroyWindow(win::ToHwnd(h));
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    auto it = Permanent().find(hwnd);
    return it != Permanent().end() ? it->second : nullptr;
}

// Returns the attached object if there is one, otherwise a temporary wrapper owned by the map.
// Callers must not delete it or keep it: it goes when a later call finds its window gone, or when
// an object is attached to the window.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (hwnd == 0 || !::IsWindow(win::ToHwnd(hwnd))) return nullptr;
    if (CWnd* w = FromHandlePermanent(hwnd)) return w;
    // Dead windows are swept only here, when a lookup misses the permanent map, so the temporary
    // map doesn't grow with every window ever seen.
    std::erase_if(Temporary(), [](const auto& e) { return !::IsWindow(win::ToHwnd(e.first)); });
    std::unique_ptr<CWnd>& w = Temporary()[hwnd];
    if (!w) {
        w = std::make_unique<CWnd>();
        w->m_hWnd = hwnd;
    }
    return w.get();
}

// Fails without changing anything if this object already has a window, the window is dead, or
// another object is attached to it.
BOOL CWnd::Attach(HWND hwnd) {
    if (hwnd == 0 || m_hWnd != 0 || !::IsWindow(win::ToHwnd(hwnd)) || FromHandlePermanent(hwnd) != nullptr)
        return FALSE;
    // The temporary wrapper is deleted, so pointers FromHandle gave earlier for this window become
    // invalid; from now on it returns this object.
    Temporary().erase(hwnd);
    Permanent()[hwnd] = this;
    m_hWnd = hwnd;
    return TRUE;
}

// Gives the handle back and leaves the window alive, so the destructor no longer destroys it. The
// entry is erased only if it names this object: a temporary object may share a handle it has no
// entry for.
HWND CWnd::Detach() {
    const HWND h = m_hWnd;
    if (auto it = Permanent().find(h); it != Permanent().end() && it->second == this) Permanent().erase(it);
    m_hWnd = 0;
    return h;
}

// Attaches this object to the control; the control's window procedure is not replaced.
BOOL CWnd::SubclassDlgItem(int id, CWnd* parent) {
    if (parent == nullptr || parent->m_hWnd == 0) return FALSE;
    ::HWND child = ::GetDlgItem(win::ToHwnd(parent->m_hWnd), id);
    return child != nullptr ? Attach(win::FromHwnd(child)) : FALSE;
}

CWnd* CWnd::GetParent() const {
    ::HWND parent = ::GetParent(win::ToHwnd(m_hWnd));
    return parent != nullptr ? FromHandle(win::FromHwnd(parent)) : nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const {
    ::HWND child = ::GetDlgItem(win::ToHwnd(m_hWnd), id);
    return child != nullptr ? FromHandle(win::FromHwnd(child)) : nullptr;
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(win::ToHwnd(m_hWnd));
}

void CWnd::SetWindowText(const std::string& text) {
    ::SetWindowTextA(win::ToHwnd(m_hWnd), text.c_str());
}

void CWnd::GetWindowText(std::string& text) const {
    const ::HWND h = win::ToHwnd(m_hWnd);
    const int length = ::GetWindowTextLengthA(h);
    // The extra character is room for the terminator: "Save" has length 4, a buffer of 5 and got =
    // 4. The text is then cut to what was really copied, since the reported length can exceed it.
    text.assign(static_cast<std::size_t>(length) + 1, '\0');
    const int got = ::GetWindowTextA(h, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
}

BOOL CWnd::ShowWindow(int cmd) {
    return ::ShowWindow(win::ToHwnd(m_hWnd), cmd);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(win::ToHwnd(m_hWnd));
}

// Returns the previous state, not success: nonzero if the window was disabled before.
BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(win::ToHwnd(m_hWnd), enable);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(win::ToHwnd(m_hWnd));
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs) {
    // Without a callback, the timer arrives as WM_TIMER messages to the window.
    return ::SetTimer(win::ToHwnd(m_hWnd), id, elapseMs, nullptr);
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(win::ToHwnd(m_hWnd), id);
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == 0) return FALSE;
    return ::DestroyWindow(win::ToHwnd(m_hWnd));
}

// ---- controls ------------------------------------------------------------------------------------------

BOOL CEdit::SetReadOnly(BOOL readOnly) {
    return static_cast<BOOL>(
        ::SendMessageA(win::ToHwnd(m_hWnd), EM_SETREADONLY, static_cast<WPARAM>(readOnly), 0));
}

int CComboBox::GetCount() const {
    return static_cast<int>(::SendMessageA(win::ToHwnd(m_hWnd), CB_GETCOUNT, 0, 0));
}

// Gives CB_ERR (-1) when nothing is selected; SetCurSel with -1 clears the selection.
int CComboBox::GetCurSel() const {
    return static_cast<int>(::SendMessageA(win::ToHwnd(m_hWnd), CB_GETCURSEL, 0, 0));
}

int CComboBox::SetCurSel(int index) {
    return static_cast<int>(::SendMessageA(win::ToHwnd(m_hWnd), CB_SETCURSEL, static_cast<WPARAM>(index), 0));
}

std::string CComboBox::GetLBText(int index) const {
    const ::HWND h = win::ToHwnd(m_hWnd);
    const LRESULT length = ::SendMessageA(h, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // A bad index gives CB_ERR (-1), which must be caught before it becomes a buffer size.
    if (length < 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT got =
        ::SendMessageA(h, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::max<LRESULT>(got, 0)));
    return text;
}

int CButton::GetCheck() const {
    return static_cast<int>(::SendMessageA(win::ToHwnd(m_hWnd), BM_GETCHECK, 0, 0));
}

void CButton::SetCheck(int check) {
    ::SendMessageA(win::ToHwnd(m_hWnd), BM_SETCHECK, static_cast<WPARAM>(check), 0);
}

// ---- for the dialogs -------------------------------------------------------------------------------

namespace detail {
// Detaches permanent objects at any depth below parent, but not parent's own, so that their
// destructors won't destroy windows that go with it.
void DetachDescendants(HWND parent) {
    const ::HWND p = win::ToHwnd(parent);
    // The objects are collected first because Detach erases from the map being walked, which would
    // invalidate the loop's iterator.
    std::vector<CWnd*> gone;
    for (const auto& [h, w] : Permanent()) {
        if (::IsChild(p, win::ToHwnd(h))) gone.push_back(w);
    }
    for (CWnd* w : gone) w->Detach();
}
}  // namespace detail

}  // namespace ui
