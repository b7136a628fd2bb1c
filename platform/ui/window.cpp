// Framework windows: message-map dispatch and the CWnd members, which keep the window model.
#include "ui/window.h"

#include <algorithm>

#include "ui/ansi.h"
#include "ui/msgbox.h"
#include "window_model.h"

namespace ui {

using namespace model;

// ---- message maps ------------------------------------------------------------------------------------

const CRuntimeClass CCmdTarget::kRuntimeClass{"CCmdTarget", &CObject::kRuntimeClass, nullptr};
const MessageMap CCmdTarget::kMessageMap{nullptr, {}};

std::optional<INT_PTR> CCmdTarget::Dispatch(UINT message, UINT code, int id, UINT_PTR param) {
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (const MsgMapEntry& e : map->entries) {
            if (e.message != message) continue;
            if (message == WM_COMMAND && (e.code != code || id < e.id || id > std::max(e.id, e.idLast)))
                continue;
            if (message == WM_OLEVERB && e.id != id) continue;
            return e.thunk(*this, param);
        }
    }
    return std::nullopt;
}

// ---- CWnd ----------------------------------------------------------------------------------------------

const CRuntimeClass CWnd::kRuntimeClass{"CWnd", &CCmdTarget::kRuntimeClass, nullptr};
const MessageMap CWnd::kMessageMap{&CCmdTarget::kMessageMap, {}};
const CRuntimeClass CEdit::kRuntimeClass{"CEdit", &CWnd::kRuntimeClass, nullptr};
const CRuntimeClass CComboBox::kRuntimeClass{"CComboBox", &CWnd::kRuntimeClass, nullptr};
const CRuntimeClass CButton::kRuntimeClass{"CButton", &CWnd::kRuntimeClass, nullptr};

CWnd::~CWnd() {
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
    if (!e->wrapper) {
        e->wrapper = std::make_unique<CWnd>();
        e->wrapper->m_hWnd = hwnd;
    }
    return e->wrapper.get();
}

BOOL CWnd::Attach(HWND hwnd) {
    Entry* e = Find(hwnd);
    if (e == nullptr || e->rec.object != nullptr || m_hWnd != 0) return FALSE;
    e->rec.object = this;
    m_hWnd = hwnd;
    return TRUE;
}

HWND CWnd::Detach() {
    const HWND h = m_hWnd;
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
    ModifyWindow(m_hWnd, [&](WindowRec& r) { r.text = AnsiToUtf8(text); });
}

void CWnd::GetWindowText(std::string& text) const {
    const WindowRec* r = GetWindow(m_hWnd);
    text = r != nullptr ? Utf8ToAnsi(r->text) : std::string();
}

std::string CWnd::GetWindowText() const {
    std::string text;
    GetWindowText(text);
    return text;
}

BOOL CWnd::ShowWindow(int cmd) {
    const WindowRec* r = GetWindow(m_hWnd);
    if (r == nullptr) return FALSE;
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
    DestroyWindowRec(m_hWnd);
    return TRUE;
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type) {
    return ui::MessageBox(m_hWnd, text, caption, type);
}

BOOL CWnd::OnCommand(int id, UINT code) {
    return Dispatch(WM_COMMAND, code, id, static_cast<UINT_PTR>(id)) ? TRUE : FALSE;
}

void CWnd::OnTimer(UINT_PTR) {
    Default();
}

void CWnd::SendTimer(UINT_PTR id) {
    if (!Dispatch(WM_TIMER, 0, 0, id)) OnTimer(id);
}

}  // namespace ui
