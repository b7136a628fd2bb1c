#include "ui/window.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "gdi/gdi.h"
#include "ui/ansi.h"
#include "ui/display.h"
#include "ui/msgbox.h"
#include "ui/resources.h"

namespace ui {

const char* KindName(WindowKind kind) {
    switch (kind) {
        case WindowKind::Dialog:
            return "dialog";
        case WindowKind::Sheet:
            return "sheet";
        case WindowKind::Page:
            return "page";
        case WindowKind::Edit:
            return "edit";
        case WindowKind::ComboBox:
            return "combobox";
        case WindowKind::PushButton:
            return "button";
        case WindowKind::RadioButton:
            return "radio";
        case WindowKind::GroupBox:
            return "groupbox";
        case WindowKind::Static:
            return "static";
        case WindowKind::Icon:
            return "icon";
    }
    return "unknown";
}

// ---- model ------------------------------------------------------------------------------------------

namespace {

struct Entry {
    WindowRec rec;
    std::vector<HWND> children;
    std::unique_ptr<CWnd> wrapper;  // the object FromHandle gives for a window without a permanent one
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    Millis interval;
    Millis due;
};

struct Model {
    std::map<HWND, Entry> windows;
    HWND next = 0x100;
    std::vector<Timer> timers;
    std::vector<HWND> modal;
};

Model& M() {
    static Model model;
    return model;
}

Entry* Find(HWND hwnd) {
    auto it = M().windows.find(hwnd);
    return it == M().windows.end() ? nullptr : &it->second;
}

}  // namespace

HWND CreateWindowRec(WindowRec rec) {
    Model& m = M();
    rec.hwnd = m.next++;
    if (rec.parent != 0) {
        Entry* parent = Find(rec.parent);
        if (parent == nullptr) return 0;
        parent->children.push_back(rec.hwnd);
    }
    Entry& e = m.windows[rec.hwnd];
    e.rec = std::move(rec);
    if (Display* d = GetDisplay()) d->WindowCreated(e.rec);
    return e.rec.hwnd;
}

namespace {
// The current module's icon resource named by a static icon's text, as a PNG data: URL.
std::string IconImage(const std::string& resourceId) {
    const ModuleState* module = AfxGetModuleState();
    if (module == nullptr || module->resources == nullptr) return {};
    const auto it = module->resources->icons.find(std::atoi(resourceId.c_str()));
    if (it == module->resources->icons.end()) return {};
    const auto bitmap = gdi::DecodeIcon(it->second, 32);
    if (!bitmap) return {};
    return gdi::PngDataUrl(*bitmap);
}
}  // namespace

void CreateControls(HWND parent, const DialogTemplate& tmpl) {
    for (const ControlTemplate& c : tmpl.controls) {
        WindowRec rec;
        rec.parent = parent;
        rec.id = c.id;
        rec.kind = c.kind;
        rec.text = c.text;
        rec.style = c.style;
        rec.rect = c.rect;
        rec.enabled = (c.style & WS_DISABLED) == 0;
        rec.items = c.items;
        if (c.kind == WindowKind::Icon) rec.image = IconImage(c.text);
        CreateWindowRec(std::move(rec));
    }
}

void DestroyWindowRec(HWND hwnd) {
    Entry* e = Find(hwnd);
    if (e == nullptr) return;
    const std::vector<HWND> children = e->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) DestroyWindowRec(*it);
    e = Find(hwnd);
    if (e == nullptr) return;
    Model& m = M();
    std::erase_if(m.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    std::erase(m.modal, hwnd);
    if (Entry* parent = Find(e->rec.parent)) std::erase(parent->children, hwnd);
    CWnd* object = e->rec.object;
    std::unique_ptr<CWnd> wrapper = std::move(e->wrapper);
    if (object != nullptr) object->m_hWnd = 0;
    if (wrapper) wrapper->m_hWnd = 0;
    m.windows.erase(hwnd);
    if (Display* d = GetDisplay()) d->WindowDestroyed(hwnd);
    if (object != nullptr) object->PostNcDestroy();
}

bool IsWindow(HWND hwnd) {
    return Find(hwnd) != nullptr;
}

const WindowRec* GetWindow(HWND hwnd) {
    Entry* e = Find(hwnd);
    return e != nullptr ? &e->rec : nullptr;
}

bool ModifyWindow(HWND hwnd, const std::function<void(WindowRec&)>& f) {
    Entry* e = Find(hwnd);
    if (e == nullptr) return false;
    // The Display hears only of a real change: a timer that shows the same value again costs nothing.
    const WindowRec before = e->rec;
    f(e->rec);
    if (e->rec == before) return true;
    if (Display* d = GetDisplay()) d->WindowChanged(e->rec);
    return true;
}

std::vector<HWND> GetChildren(HWND parent) {
    Entry* e = Find(parent);
    return e != nullptr ? e->children : std::vector<HWND>{};
}

HWND FindChild(HWND parent, int id) {
    Entry* e = Find(parent);
    if (e == nullptr) return 0;
    for (HWND c : e->children) {
        if (Find(c)->rec.id == id) return c;
    }
    return 0;
}

std::vector<HWND> GetTopLevelWindows() {
    std::vector<HWND> out;
    for (const auto& [h, e] : M().windows) {
        if (e.rec.parent == 0) out.push_back(h);
    }
    return out;
}

std::vector<const WindowRec*> AllWindows() {
    std::vector<const WindowRec*> out;
    for (const auto& [h, e] : M().windows) out.push_back(&e.rec);
    return out;
}

void PushModal(HWND hwnd) {
    M().modal.push_back(hwnd);
}
void PopModal(HWND hwnd) {
    std::erase(M().modal, hwnd);
}
HWND TopModal() {
    return M().modal.empty() ? 0 : M().modal.back();
}

// ---- timers -----------------------------------------------------------------------------------------

namespace detail {

bool FireDueTimer(Millis now) {
    auto& timers = M().timers;
    auto it = std::min_element(timers.begin(), timers.end(),
                               [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (it == timers.end() || it->due > now) return false;
    // Like the system's timers, a late timer fires once and is not caught up.
    it->due = now + it->interval;
    const HWND hwnd = it->hwnd;
    const UINT_PTR id = it->id;
    if (CWnd* w = CWnd::FromHandlePermanent(hwnd)) w->SendTimer(id);
    return true;
}

std::optional<Millis> NextTimerDue() {
    const auto& timers = M().timers;
    if (timers.empty()) return std::nullopt;
    return std::min_element(timers.begin(), timers.end(),
                            [](const Timer& a, const Timer& b) { return a.due < b.due; })
        ->due;
}

}  // namespace detail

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

// ---- controls -------------------------------------------------------------------------------------------

BOOL CEdit::SetReadOnly(BOOL readOnly) {
    return ModifyWindow(
               m_hWnd,
               [&](WindowRec& r) { r.style = readOnly ? (r.style | ES_READONLY) : (r.style & ~ES_READONLY); })
               ? TRUE
               : FALSE;
}

int CComboBox::GetCount() const {
    const WindowRec* r = GetWindow(m_hWnd);
    return r != nullptr ? static_cast<int>(r->items.size()) : -1;
}

int CComboBox::GetCurSel() const {
    const WindowRec* r = GetWindow(m_hWnd);
    return r != nullptr ? r->sel : -1;
}

int CComboBox::SetCurSel(int index) {
    const WindowRec* r = GetWindow(m_hWnd);
    if (r == nullptr) return -1;
    const bool valid = index >= 0 && index < static_cast<int>(r->items.size());
    ModifyWindow(m_hWnd, [&](WindowRec& w) {
        w.sel = valid ? index : -1;
        w.text = valid ? w.items[static_cast<std::size_t>(index)] : std::string();
    });
    return valid ? index : -1;
}

std::string CComboBox::GetLBText(int index) const {
    const WindowRec* r = GetWindow(m_hWnd);
    if (r == nullptr || index < 0 || index >= static_cast<int>(r->items.size())) return {};
    return Utf8ToAnsi(r->items[static_cast<std::size_t>(index)]);
}

int CButton::GetCheck() const {
    const WindowRec* r = GetWindow(m_hWnd);
    return r != nullptr ? r->check : 0;
}

void CButton::SetCheck(int check) {
    ModifyWindow(m_hWnd, [&](WindowRec& r) { r.check = check; });
}

}  // namespace ui
