// Framework windows over the window model: the CWnd members that keep the window records. What both
// backends share is in window_core.cpp.
#include "ui/window.h"

#include <algorithm>

#include "ui/ansi.h"
#include "window_model.h"

namespace ui {

using namespace model;

// ---- CWnd ----------------------------------------------------------------------------------------------

CWnd::~CWnd() {
    // FromHandle's wrappers are never the record's permanent object, so this test keeps a dying
    // wrapper from taking its window down. An attached object does destroy its window, unless
    // Detach or DestroyWindowRec has already zeroed m_hWnd.
    if (m_hWnd != 0 && FromHandlePermanent(m_hWnd) == this) DestroyWindowRec(m_hWnd);
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    Entry* e = Find(hwnd);
    return e != nullptr ? e->rec.object : nullptr;
}

CWnd* CWnd::FromHandle(HWND hwnd) {
    Entry* e = Find(hwnd);
    if (e == nullptr) return nullptr;
    if (e->rec.object != nullptr) return e->rec.object;
    // The wrapper is kept in the entry, so repeated calls give the same pointer until the window
    // goes. It is not entered in rec.object, which leaves the window free for a later Attach.
    if (!e->wrapper) {
        e->wrapper = std::make_unique<CWnd>();
        e->wrapper->m_hWnd = hwnd;
    }
    return e->wrapper.get();
}

BOOL CWnd::Attach(HWND hwnd) {
    Entry* e = Find(hwnd);
    // Window and permanent object pair one to one: a window that already has an object, or an
    // object that already has a window, is refused and nothing changes.
    if (e == nullptr || e->rec.object != nullptr || m_hWnd != 0) return FALSE;
    e->rec.object = this;
    m_hWnd = hwnd;
    return TRUE;
}

HWND CWnd::Detach() {
    const HWND h = m_hWnd;
    // Only the link is cut; the window lives on without a permanent object, and the destructor
    // will no longer destroy it.
    if (Entry* e = Find(h); e != nullptr && e->rec.object == this) e->rec.object = nullptr;
    m_hWnd = 0;
    return h;
}

BOOL CWnd::SubclassDlgItem(int id, CWnd* parent) {
    if (parent == nullptr) return FALSE;
    const HWND child = FindChild(parent->m_hWnd, id);
    return child != 0 ? Attach(child) : FALSE;
}

CWnd* CWnd::GetParent() const {
    const WindowRec* r = GetWindow(m_hWnd);
    return r != nullptr && r->parent != 0 ? FromHandle(r->parent) : nullptr;
}

CWnd* CWnd::GetDlgItem(int id) const {
    const HWND child = FindChild(m_hWnd, id);
    return child != 0 ? FromHandle(child) : nullptr;
}

int CWnd::GetDlgCtrlID() const {
    const WindowRec* r = GetWindow(m_hWnd);
    return r != nullptr ? r->id : 0;
}

void CWnd::SetWindowText(const std::string& text) {
    // Records hold UTF-8 while callers pass ANSI text, so the conversion happens here and is
    // reversed in GetWindowText.
    ModifyWindow(m_hWnd, [&](WindowRec& r) { r.text = AnsiToUtf8(text); });
}

void CWnd::GetWindowText(std::string& text) const {
    const WindowRec* r = GetWindow(m_hWnd);
    text = r != nullptr ? Utf8ToAnsi(r->text) : std::string();
}

BOOL CWnd::ShowWindow(int cmd) {
    const WindowRec* r = GetWindow(m_hWnd);
    if (r == nullptr) return FALSE;
    // Read before ModifyWindow, because r points at the live record that the change below
    // overwrites.
    const BOOL wasVisible = r->visible ? TRUE : FALSE;
    ModifyWindow(m_hWnd, [&](WindowRec& w) { w.visible = cmd != SW_HIDE; });
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const {
    const WindowRec* r = GetWindow(m_hWnd);
    return r != nullptr && r->visible ? TRUE : FALSE;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    const WindowRec* r = GetWindow(m_hWnd);
    if (r == nullptr) return FALSE;
    // The result is the earlier disabled state, not the enabled one: enabling a disabled window
    // returns TRUE.
    const BOOL wasDisabled = r->enabled ? FALSE : TRUE;
    ModifyWindow(m_hWnd, [&](WindowRec& w) { w.enabled = enable != FALSE; });
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    const WindowRec* r = GetWindow(m_hWnd);
    return r != nullptr && r->enabled ? TRUE : FALSE;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs) {
    if (!IsWindow(m_hWnd)) return 0;
    auto& timers = M().timers;
    // Setting an ID again replaces that window's timer and restarts its wait. With 500 ms set at
    // time 1000 and again at 1200, it is due at 1700 only.
    std::erase_if(timers, [&](const Timer& t) { return t.hwnd == m_hWnd && t.id == id; });
    const Millis interval(elapseMs);
    timers.push_back({m_hWnd, id, interval, GetClock().Now() + interval});
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    return std::erase_if(M().timers, [&](const Timer& t) { return t.hwnd == m_hWnd && t.id == id; }) > 0
               ? TRUE
               : FALSE;
}

BOOL CWnd::DestroyWindow() {
    if (!IsWindow(m_hWnd)) return FALSE;
    // PostNcDestroy runs inside this call and an override may delete the object, so no member is
    // touched afterwards.
    DestroyWindowRec(m_hWnd);
    return TRUE;
}

}  // namespace ui
