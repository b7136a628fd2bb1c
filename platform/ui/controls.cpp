// The controls' own members: edit boxes, combo boxes and buttons.
#include "ui/ansi.h"
#include "ui/window.h"

namespace ui {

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

// Selection and text change together, and no notification goes to the parent. An index outside the
// list clears both: with 3 items, SetCurSel(3) leaves sel at -1 and an empty text and returns -1,
// as SetCurSel(-1) does.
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

// Items are held as UTF-8 and converted here for callers that work in the code page. A bad index
// gives the same empty string as an empty item.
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
    ModifyWindow(m_hWnd, [&](WindowRec& r) { SetButtonCheck(r, check); });
}

// Shared by CButton::SetCheck and the click handling in input.cpp. For a radio button the tab stop
// follows the check, so tabbing into a group lands on its checked button.
void SetButtonCheck(WindowRec& button, int check) {
    button.check = check;
    if (button.kind != WindowKind::RadioButton) return;
    if (check == 1)
        button.style |= WS_TABSTOP;
    else
        button.style &= ~WS_TABSTOP;
}

}  // namespace ui
