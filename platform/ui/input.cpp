/*
 * Plays the user's part on the window model: typing, choosing, clicking, switching tabs, closing
 * and answering message boxes. Each action on a window first passes Reachable, then changes the
 * window's record and notifies the parent through OnCommand, or calls the window's object. An
 * empty string means the action was carried out; other text says why it was refused. Handlers run
 * inside the call, so a window may be gone when it returns.
 */
#include "ui/input.h"

#include "ui/dialog.h"
#include "ui/msgbox.h"
#include "ui/window.h"

namespace ui::input {

namespace {

// Checks that the user can reach the window: it exists, it and its ancestors are visible and enabled,
// no message box waits, and it lies inside the innermost modal window.
std::string Reachable(HWND hwnd, const WindowRec*& out) {
    out = GetWindow(hwnd);
    if (out == nullptr) return "no window " + std::to_string(hwnd);
    if (!PendingMessageBoxes().empty()) return "a message box is waiting for an answer";
    // Without a modal window there is nothing to be behind. Otherwise the walk from the window up
    // through its parents must meet the modal one: a button in the top dialog does, a button in
    // the window below it does not.
    bool insideModal = TopModal() == 0;
    for (const WindowRec* w = out; w != nullptr; w = GetWindow(w->parent)) {
        if (!w->visible) return "window " + std::to_string(hwnd) + " is hidden";
        if (!w->enabled) return "window " + std::to_string(hwnd) + " is disabled";
        if (w->hwnd == TopModal()) insideModal = true;
    }
    if (!insideModal) return "window " + std::to_string(hwnd) + " is behind a modal window";
    return {};
}

// The handler may destroy the window, and w with it, so callers do not use the record after this.
void NotifyParent(const WindowRec& w, UINT code) {
    if (CWnd* parent = CWnd::FromHandlePermanent(w.parent)) parent->OnCommand(w.id, code);
}

// Checks an automatic option button and unchecks the others of its group: the run of siblings from
// the nearest one with WS_GROUP (itself included) up to the next one with WS_GROUP.
void CheckInGroup(const WindowRec& button) {
    const std::vector<HWND> siblings = GetChildren(button.parent);
    // For siblings A (WS_GROUP), B, C (WS_GROUP), D, a click on B gives first = 0 and self = 1,
    // and the second loop stops at C.
    std::size_t first = 0, self = 0;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] == button.hwnd) {
            self = i;
            break;
        }
        if (GetWindow(siblings[i])->style & WS_GROUP) first = i;
    }
    // The search stops at the button before looking at its own style, so a button that opens a
    // group is handled here: for C above, first moves from 0 to 2.
    if (button.style & WS_GROUP) first = self;
    for (std::size_t i = first; i < siblings.size(); ++i) {
        const WindowRec* s = GetWindow(siblings[i]);
        if (i > self && (s->style & WS_GROUP)) break;
        // Other kinds of control in the run are left alone, though their WS_GROUP still ends the
        // group.
        if (s->kind != WindowKind::RadioButton) continue;
        const int check = s->hwnd == button.hwnd ? 1 : 0;
        if (s->check != check) ModifyWindow(s->hwnd, [&](WindowRec& r) { r.check = check; });
    }
}

}  // namespace

// Replaces the whole text instead of adding to it. The record changes before the parent is told,
// so that its handler reads the new text.
std::string TypeText(HWND hwnd, const std::string& text) {
    const WindowRec* w = nullptr;
    if (auto err = Reachable(hwnd, w); !err.empty()) return err;
    if (w->kind == WindowKind::Edit) {
        if (w->style & ES_READONLY) return "edit box " + std::to_string(w->id) + " is read-only";
        ModifyWindow(hwnd, [&](WindowRec& r) { r.text = text; });
        NotifyParent(*GetWindow(hwnd), EN_CHANGE);
        return {};
    }
    if (w->kind == WindowKind::ComboBox) {
        ModifyWindow(hwnd, [&](WindowRec& r) {
            r.text = text;
            // Typed text is not a choice from the list, even when it equals an item.
            r.sel = -1;
        });
        NotifyParent(*GetWindow(hwnd), CBN_EDITCHANGE);
        return {};
    }
    return std::string("cannot type into a ") + KindName(w->kind);
}

std::string SelectItem(HWND hwnd, int index) {
    const WindowRec* w = nullptr;
    if (auto err = Reachable(hwnd, w); !err.empty()) return err;
    if (w->kind != WindowKind::ComboBox)
        return std::string("cannot select an item of a ") + KindName(w->kind);
    // -1 is allowed and clears the selection and the text.
    if (index < -1 || index >= static_cast<int>(w->items.size())) {
        return "combo box " + std::to_string(w->id) + " has no item " + std::to_string(index);
    }
    ModifyWindow(hwnd, [&](WindowRec& r) {
        r.sel = index;
        r.text = index >= 0 ? r.items[static_cast<std::size_t>(index)] : std::string();
    });
    NotifyParent(*GetWindow(hwnd), CBN_SELCHANGE);
    return {};
}

std::string Click(HWND hwnd) {
    const WindowRec* w = nullptr;
    if (auto err = Reachable(hwnd, w); !err.empty()) return err;
    if (w->kind == WindowKind::RadioButton) {
        // The low four bits of a button's style hold its type. Only the automatic type changes its
        // check by itself; for others that is up to the parent's handler.
        if ((w->style & 0x0F) == BS_AUTORADIOBUTTON) CheckInGroup(*w);
    } else if (w->kind != WindowKind::PushButton) {
        return std::string("cannot click a ") + KindName(w->kind);
    }
    NotifyParent(*GetWindow(hwnd), BN_CLICKED);
    return {};
}

std::string SelectTab(HWND sheet, int index) {
    const WindowRec* w = nullptr;
    if (auto err = Reachable(sheet, w); !err.empty()) return err;
    if (w->kind != WindowKind::Sheet) return std::string("a ") + KindName(w->kind) + " has no tabs";
    if (index < 0 || index >= static_cast<int>(w->items.size())) return "no tab " + std::to_string(index);
    auto* object = DynamicDowncast<CPropertySheet>(CWnd::FromHandlePermanent(sheet));
    // SetActivePage needs the sheet's object, which a bare window record does not have.
    if (object == nullptr) return "the sheet has no framework object";
    object->SetActivePage(index);
    return {};
}

std::string Close(HWND hwnd) {
    const WindowRec* w = nullptr;
    if (auto err = Reachable(hwnd, w); !err.empty()) return err;
    if (w->parent != 0) return "only a dialog or a property sheet can be closed";
    // The object decides what closing means, for a dialog a cancel; a window without one is simply
    // removed.
    if (CWnd* object = CWnd::FromHandlePermanent(hwnd)) {
        object->OnClose();
    } else {
        DestroyWindowRec(hwnd);
    }
    return {};
}

// Does not go through Reachable, which refuses while a message box waits.
std::string AnswerBox(int boxId, int result) {
    return AnswerMessageBox(boxId, result) ? std::string()
                                           : "no message box " + std::to_string(boxId) + " waits";
}

}  // namespace ui::input
