/*
 * Carries out user actions on the window model: typing, choosing from lists, clicking, switching
 * tabs, closing windows and answering message boxes. Apart from answering a box, an action first
 * passes Reachable, then changes the window's record and sends the parent the notifications in a
 * fixed order. The result is an empty string, or a sentence that says why the action was refused.
 * Handlers run inside these calls and may change or destroy the window, so code that goes on after
 * a notification looks the record up again by its handle.
 */
#include "ui/input.h"

#include <algorithm>
#include <cctype>

#include "ui/dialog.h"
#include "ui/msgbox.h"
#include "ui/window.h"

namespace ui::input {

namespace {

// Checks that the user can reach the window: it exists, it and its ancestors are visible and enabled,
// no message box waits, and it lies inside the innermost modal window.
std::string Reachable(HWND hwnd, const WindowRec*& out) {
    // out is set even when a later check refuses the window; it is null only when the window does
    // not exist.
    out = GetWindow(hwnd);
    if (out == nullptr) return "no window " + std::to_string(hwnd);
    if (!PendingMessageBoxes().empty()) return "a message box is waiting for an answer";
    // Without a modal window everything counts as inside. Otherwise the walk up the parents must
    // meet the modal window: a button on a page of a modal sheet passes by button, page, sheet,
    // while a control of the dialog behind it never meets the sheet.
    bool insideModal = TopModal() == 0;
    for (const WindowRec* w = out; w != nullptr; w = GetWindow(w->parent)) {
        if (!w->visible) return "window " + std::to_string(hwnd) + " is hidden";
        if (!w->enabled) return "window " + std::to_string(hwnd) + " is disabled";
        if (w->hwnd == TopModal()) insideModal = true;
    }
    if (!insideModal) return "window " + std::to_string(hwnd) + " is behind a modal window";
    return {};
}

void NotifyParent(const WindowRec& w, UINT code) {
    // A parent without a framework object hears nothing, and the action still counts as done.
    if (CWnd* parent = CWnd::FromHandlePermanent(w.parent)) parent->OnCommand(w.id, code);
}

// Tells the parent of the window, if it is still there; answers whether it still is afterwards (a
// handler may destroy its dialog).
bool Notify(HWND hwnd, UINT code) {
    // False means the window is gone, before or after the handler ran; callers then stop and send
    // nothing further.
    const WindowRec* w = GetWindow(hwnd);
    if (w == nullptr) return false;
    NotifyParent(*w, code);
    return GetWindow(hwnd) != nullptr;
}

// Checks that the user can reach the window and that it is a combo box.
std::string Combo(HWND hwnd, const WindowRec*& out) {
    if (auto err = Reachable(hwnd, out); !err.empty()) return err;
    if (out->kind != WindowKind::ComboBox) return std::string("a ") + KindName(out->kind) + " has no list";
    return {};
}

// The first item that begins with the combo box's edit text, in any case; -1 for none or an empty text.
int ItemBeginningWith(const WindowRec& combo) {
    const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    if (combo.text.empty()) return -1;
    // Compares byte by byte, and the first match in list order wins: "ab" finds "Abc" but not "a",
    // which is shorter than the text. The cast to unsigned char is needed because tolower is
    // undefined for negative values.
    for (std::size_t i = 0; i < combo.items.size(); ++i) {
        const std::string& item = combo.items[i];
        if (item.size() >= combo.text.size() &&
            std::equal(combo.text.begin(), combo.text.end(), item.begin(),
                       [&](char a, char b) { return lower(a) == lower(b); }))
            return static_cast<int>(i);
    }
    return -1;
}

// CBN_SELCHANGE, heard while the edit field still shows the text from before; then the selected item's
// text (none for no selection).
void NotifySelChange(HWND hwnd) {
    if (!Notify(hwnd, CBN_SELCHANGE)) return;
    // The selection is read again after the handler, which may have changed it or refilled the
    // list; hence also the range check.
    ModifyWindow(hwnd, [](WindowRec& r) {
        r.text = r.sel >= 0 && r.sel < static_cast<int>(r.items.size())
                     ? r.items[static_cast<std::size_t>(r.sel)]
                     : std::string();
    });
}

// Checks an automatic option button and unchecks the others of its group: the run of siblings from
// the nearest one with WS_GROUP (itself included) up to the next one with WS_GROUP.
void CheckInGroup(const WindowRec& button) {
    // With siblings A (WS_GROUP), B, C (WS_GROUP) and D, a click on B gives first = 0 and self =
    // 1; A and B are set and the loop stops at C. Without WS_GROUP at or before the button, the
    // group starts at the first sibling.
    const std::vector<HWND> siblings = GetChildren(button.parent);
    std::size_t first = 0, self = 0;
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i] == button.hwnd) {
            self = i;
            break;
        }
        if (GetWindow(siblings[i])->style & WS_GROUP) first = i;
    }
    if (button.style & WS_GROUP) first = self;
    for (std::size_t i = first; i < siblings.size(); ++i) {
        const WindowRec* s = GetWindow(siblings[i]);
        // Only a WS_GROUP after the button ends the run; the one that opens the group lies at or
        // before it. Siblings of other kinds are passed over without ending the group.
        if (i > self && (s->style & WS_GROUP)) break;
        if (s->kind != WindowKind::RadioButton) continue;
        const int check = s->hwnd == button.hwnd ? 1 : 0;
        ModifyWindow(s->hwnd, [&](WindowRec& r) { SetButtonCheck(r, check); });
    }
}

}  // namespace

std::string TypeText(HWND hwnd, const std::string& text) {
    const WindowRec* w = nullptr;
    if (auto err = Reachable(hwnd, w); !err.empty()) return err;
    if (w->kind == WindowKind::Edit) {
        if (w->style & ES_READONLY) return "edit box " + std::to_string(w->id) + " is read-only";
        // The text replaces the whole content; it is not inserted. The record changes first, so
        // that the EN_CHANGE handler reads the new text.
        ModifyWindow(hwnd, [&](WindowRec& r) { r.text = text; });
        NotifyParent(*GetWindow(hwnd), EN_CHANGE);
        return {};
    }
    if (w->kind == WindowKind::ComboBox) {
        ModifyWindow(hwnd, [&](WindowRec& r) { r.text = text; });
        if (!Notify(hwnd, CBN_EDITUPDATE)) return {};
        const WindowRec* now = GetWindow(hwnd);
        // While the list is down the selection follows the typing; with a closed list, typed text
        // leaves no selection. The text stays as typed, and the search comes after CBN_EDITUPDATE
        // because that handler may have changed text or items.
        const int sel = now->dropped ? ItemBeginningWith(*now) : -1;
        ModifyWindow(hwnd, [&](WindowRec& r) { r.sel = sel; });
        Notify(hwnd, CBN_EDITCHANGE);
        return {};
    }
    return std::string("cannot type into a ") + KindName(w->kind);
}

std::string SelectItem(HWND hwnd, int index) {
    const WindowRec* w = nullptr;
    if (auto err = Combo(hwnd, w); !err.empty()) return err;
    // -1 is allowed and clears the selection.
    if (index < -1 || index >= static_cast<int>(w->items.size())) {
        return "combo box " + std::to_string(w->id) + " has no item " + std::to_string(index);
    }
    // Kept from before the list is closed, since CBN_CLOSEUP is sent only if it was down. The
    // order is CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE, and it breaks off once the window is
    // gone.
    const bool dropped = w->dropped;
    ModifyWindow(hwnd, [&](WindowRec& r) {
        r.sel = index;
        r.dropped = false;
    });
    if (Notify(hwnd, CBN_SELENDOK) && (!dropped || Notify(hwnd, CBN_CLOSEUP))) NotifySelChange(hwnd);
    return {};
}

std::string DropDown(HWND hwnd) {
    const WindowRec* w = nullptr;
    if (auto err = Combo(hwnd, w); !err.empty()) return err;
    if (w->dropped) return {};
    ModifyWindow(hwnd, [](WindowRec& r) { r.dropped = true; });
    if (!Notify(hwnd, CBN_DROPDOWN)) return {};
    // Searched only after CBN_DROPDOWN, whose handler may fill the list. A match also completes
    // the text, so "ab" becomes "Abc"; without one, selection and text stay.
    if (const int match = ItemBeginningWith(*GetWindow(hwnd)); match >= 0) {
        ModifyWindow(hwnd, [&](WindowRec& r) {
            r.sel = match;
            r.text = r.items[static_cast<std::size_t>(match)];
        });
    }
    return {};
}

std::string CloseUp(HWND hwnd, bool accept) {
    const WindowRec* w = nullptr;
    if (auto err = Combo(hwnd, w); !err.empty()) return err;
    if (!w->dropped) return "the list of combo box " + std::to_string(w->id) + " is not dropped down";
    // Neither way of closing touches the selection or the text; accept only decides which
    // notification precedes CBN_CLOSEUP.
    ModifyWindow(hwnd, [](WindowRec& r) { r.dropped = false; });
    if (Notify(hwnd, accept ? CBN_SELENDOK : CBN_SELENDCANCEL)) Notify(hwnd, CBN_CLOSEUP);
    return {};
}

std::string StepItem(HWND hwnd, int step) {
    const WindowRec* w = nullptr;
    if (auto err = Combo(hwnd, w); !err.empty()) return err;
    if (step != 1 && step != -1) return "a combo box steps by one item, up or down";
    const int count = static_cast<int>(w->items.size());
    if (count == 0) return {};
    // Without a selection the step lands on the item matching the text, or else on item 0,
    // whichever the direction. Otherwise it stops at the ends: with 3 items and sel 2, a step of 1
    // stays at 2 and the notifications are still sent.
    const int index =
        w->sel < 0 ? std::max(ItemBeginningWith(*w), 0) : std::clamp(w->sel + step, 0, count - 1);
    const bool dropped = w->dropped;
    ModifyWindow(hwnd, [&](WindowRec& r) { r.sel = index; });
    // A list that is down stays down and reports only CBN_SELCHANGE; a closed one sends
    // CBN_SELENDOK first.
    if (dropped || Notify(hwnd, CBN_SELENDOK)) NotifySelChange(hwnd);
    return {};
}

std::string Click(HWND hwnd) {
    const WindowRec* w = nullptr;
    if (auto err = Reachable(hwnd, w); !err.empty()) return err;
    if (w->kind == WindowKind::RadioButton) {
        // The low four bits of the style hold the button type. An automatic radio button is
        // checked before BN_CLICKED, so the handler sees the new state; for other radio buttons
        // the check is left to the handler.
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
    // The switch goes through the sheet object rather than the record, because SetActivePage may
    // first have to create the page's window.
    auto* object = DynamicDowncast<CPropertySheet>(CWnd::FromHandlePermanent(sheet));
    if (object == nullptr) return "the sheet has no framework object";
    object->SetActivePage(index);
    return {};
}

std::string Close(HWND hwnd) {
    const WindowRec* w = nullptr;
    if (auto err = Reachable(hwnd, w); !err.empty()) return err;
    if (w->parent != 0) return "only a dialog or a property sheet can be closed";
    // The object decides what closing means, for example by ending its modal loop; a window
    // without one is simply removed.
    if (CWnd* object = CWnd::FromHandlePermanent(hwnd)) {
        object->OnClose();
    } else {
        DestroyWindowRec(hwnd);
    }
    return {};
}

std::string AnswerBox(int boxId, int result) {
    // Does not go through Reachable, which refuses every window while a message box waits.
    return AnswerMessageBox(boxId, result) ? std::string()
                                           : "no message box " + std::to_string(boxId) + " waits";
}

}  // namespace ui::input
