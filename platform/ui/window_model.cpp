// The window model: records, children, modal windows and timers, and what the Display is told of them.
#include "window_model.h"

#include <algorithm>
#include <cstdlib>

#include "gdi/gdi.h"
#include "ui/display.h"
#include "ui/resources.h"
#include "ui/window.h"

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

namespace model {

Model& M() {
    // Built on the first call and shared by everything that uses the model.
    static Model model;
    return model;
}

Entry* Find(HWND hwnd) {
    auto it = M().windows.find(hwnd);
    return it == M().windows.end() ? nullptr : &it->second;
}

}  // namespace model

using namespace model;

HWND CreateWindowRec(WindowRec rec) {
    Model& m = M();
    // The handle is taken before the parent is checked, so a failed creation uses up a number but
    // stores no record.
    rec.hwnd = m.next++;
    if (rec.parent != 0) {
        Entry* parent = Find(rec.parent);
        if (parent == nullptr) return 0;
        // Children are listed in creation order, which FindChild and GetChildren rely on.
        parent->children.push_back(rec.hwnd);
    }
    Entry& e = m.windows[rec.hwnd];
    e.rec = std::move(rec);
    if (Display* d = GetDisplay()) d->WindowCreated(e.rec);
    return e.rec.hwnd;
}

std::string IconDataUrl(const WindowRec& icon) {
    if (icon.kind != WindowKind::Icon || icon.resources == nullptr) return {};
    // The icon's text is its resource ID in decimal, so "101" looks up icon 101. Text that does
    // not start with a number gives 0, which is then looked up like any other ID.
    const auto it = icon.resources->icons.find(std::atoi(icon.text.c_str()));
    if (it == icon.resources->icons.end()) return {};
    const auto bitmap = gdi::DecodeIcon(it->second, 32);
    if (!bitmap) return {};
    return gdi::PngDataUrl(*bitmap);
}

void CreateControls(HWND parent, const DialogTemplate& tmpl) {
    for (const ControlTemplate& c : tmpl.controls) {
        WindowRec rec;
        rec.parent = parent;
        rec.id = c.id;
        rec.kind = c.kind;
        rec.text = c.text;
        rec.style = c.style;
        rec.rect = c.rect;
        // The enabled flag is derived from the style once, here; EnableWindow later changes the
        // flag and leaves the style bits alone.
        rec.enabled = (c.style & WS_DISABLED) == 0;
        rec.items = c.items;
        // The module state in force now is recorded with the icon, because IconDataUrl may run
        // later under another module's state.
        if (c.kind == WindowKind::Icon && AfxGetModuleState() != nullptr)
            rec.resources = AfxGetModuleState()->resources;
        CreateWindowRec(std::move(rec));
    }
}

void DestroyWindowRec(HWND hwnd) {
    Entry* e = Find(hwnd);
    if (e == nullptr) return;
    // A copy is needed because each child's destruction erases it from e->children. The children
    // go last created first.
    const std::vector<HWND> children = e->children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) DestroyWindowRec(*it);
    // Destroying children runs their PostNcDestroy overrides, which may have destroyed this window
    // too, so the entry is looked up again before use.
    e = Find(hwnd);
    if (e == nullptr) return;
    Model& m = M();
    std::erase_if(m.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
    std::erase(m.modal, hwnd);
    if (Entry* parent = Find(e->rec.parent)) std::erase(parent->children, hwnd);
    CWnd* object = e->rec.object;
    // The wrapper is moved out to outlive the entry and is freed when this function returns. Both
    // handles are zeroed first, so neither object's destructor tries to destroy the window again.
    std::unique_ptr<CWnd> wrapper = std::move(e->wrapper);
    if (object != nullptr) object->m_hWnd = 0;
    if (wrapper) wrapper->m_hWnd = 0;
    m.windows.erase(hwnd);
    if (Display* d = GetDisplay()) d->WindowDestroyed(hwnd);
    // Called last, when the record is gone and the Display has been told, so an override may
    // delete its object. Nothing here uses the object after this.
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
    // f works on the stored record itself, so it must not destroy this window: e is used again for
    // the comparison and the notification.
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
        // Find is not checked for null because DestroyWindowRec removes a window from its parent's
        // list before erasing its record. With duplicate IDs, such as IDC_STATIC, the first
        // created child is returned.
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
    // The pointers lead into the model and are valid only while their windows exist.
    for (const auto& [h, e] : M().windows) out.push_back(&e.rec);
    return out;
}

void PushModal(HWND hwnd) {
    M().modal.push_back(hwnd);
}
void PopModal(HWND hwnd) {
    // Removes the handle wherever it stands, so modal windows may end out of order without
    // disturbing those above them.
    std::erase(M().modal, hwnd);
}
HWND TopModal() {
    return M().modal.empty() ? 0 : M().modal.back();
}

// ---- timers -----------------------------------------------------------------------------------------

namespace detail {

bool FireDueTimer(Millis now) {
    auto& timers = M().timers;
    // The earliest due time wins; among equal ones, the first in the list. One call fires at most
    // one timer.
    auto it = std::min_element(timers.begin(), timers.end(),
                               [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (it == timers.end() || it->due > now) return false;
    // Like the system's timers, a late timer fires once and is not caught up.
    it->due = now + it->interval;
    // The handler may set or kill timers, which can invalidate the iterator, so the values are
    // copied first. The next due time is already stored by then: with an interval of 100 and a due
    // time of 1000, firing at 1350 makes it 1450.
    const HWND hwnd = it->hwnd;
    const UINT_PTR id = it->id;
    // Only a permanent object receives the timer. Without one the timer is still rescheduled and
    // the call still returns true.
    if (CWnd* w = CWnd::FromHandlePermanent(hwnd)) w->SendTimer(id);
    return true;
}

std::optional<Millis> NextTimerDue() {
    const auto& timers = M().timers;
    if (timers.empty()) return std::nullopt;
    // The time may already have passed, in which case FireDueTimer has a timer to fire at once.
    return std::min_element(timers.begin(), timers.end(),
                            [](const Timer& a, const Timer& b) { return a.due < b.due; })
        ->due;
}

}  // namespace detail

}  // namespace ui
