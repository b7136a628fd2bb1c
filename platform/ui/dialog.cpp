// Dialogs, pages and the property sheet over the window model: windows made from templates and run in
// nested loops. What both backends share is in dialog_core.cpp.
#include "ui/dialog.h"

#include <algorithm>

#include "ui/ansi.h"

namespace ui {

// ---- CDialog -------------------------------------------------------------------------------------------

BOOL CDialog::CreateFromTemplate(HWND parent, WindowKind kind, int x, int y) {
    // Fails without side effects when the template is unknown or the object already has a window,
    // so one object never stands for two windows.
    const DialogTemplate* t = FindDialogTemplate(m_pModuleState, m_nIDTemplate);
    if (t == nullptr || m_hWnd != 0) return FALSE;
    WindowRec rec;
    rec.parent = parent;
    rec.kind = kind;
    rec.text = t->caption;
    rec.style = t->style;
    // A dialog takes its position and size from the template; any other kind takes only the size
    // and is placed at x, y, as a page is inside its sheet.
    rec.rect = kind == WindowKind::Dialog ? t->rect : Rect{x, y, t->rect.cx, t->rect.cy};
    rec.templateId = m_nIDTemplate;
    rec.object = this;
    m_hWnd = CreateWindowRec(std::move(rec));
    if (m_hWnd == 0) return FALSE;
    CreateControls(m_hWnd, *t);
    return TRUE;
}

// A modal window is shown once it is initialised, as the system shows a dialog after WM_INITDIALOG: a
// message box its initialisation shows stands alone.
INT_PTR RunModal(CWnd& window, ModalState& state, const std::function<void()>& init) {
    // The state is cleared before init runs, because the object may have been run before and
    // because init may itself call EndDialog, whose result must survive.
    state = ModalState{};
    const HWND self = window.m_hWnd;
    // Pushed before init, so that this window is already on the modal stack if the initialisation
    // starts a nested loop of its own.
    PushModal(self);
    init();
    if (window.m_hWnd != 0 && !state.ended) window.ShowWindow(SW_SHOW);
    // When init has already ended the dialog or destroyed its window, the condition holds from the
    // start and the window was not shown.
    Loop().RunUntil([&] { return state.ended || window.m_hWnd == 0; });
    PopModal(self);
    // The window went away without EndDialog, so no result was chosen; that counts as a cancel.
    if (!state.ended) state.result = IDCANCEL;
    window.DestroyWindow();
    return state.result;
}

// Returns -1 when no window could be made. The window stays hidden through OnInitDialog, and
// RunModal shows it afterwards.
INT_PTR CDialog::DoModal() {
    if (!CreateFromTemplate(0, WindowKind::Dialog)) return -1;
    ShowWindow(SW_HIDE);
    return RunModal(*this, m_modal, [this] { OnInitDialog(); });
}

// Only records the result. The window lives until RunModal's loop sees the flag and destroys it,
// so a handler may still use its controls after this call.
void CDialog::EndDialog(int result) {
    m_modal.result = result;
    m_modal.ended = true;
}

// ---- CPropertySheet ------------------------------------------------------------------------------------

void CPropertySheet::AddPage(CPropertyPage* page) {
    m_pages.push_back(page);
    // Before the sheet has a window nothing more is needed, since DoModal copies the titles of all
    // pages. Afterwards the title is appended here, which keeps the tab items in step with m_pages
    // by index.
    if (m_hWnd != 0) {
        ModifyWindow(m_hWnd, [&](WindowRec& r) { r.items.push_back(page->GetTitle()); });
    }
}

// A page gets its window and its OnInitDialog on first activation and keeps them when another page
// is shown. Activating the current page again succeeds without another OnSetActive.
BOOL CPropertySheet::SetActivePage(int index) {
    CPropertyPage* page = GetPage(index);
    if (page == nullptr || m_hWnd == 0) return FALSE;
    if (index == m_active) return TRUE;
    if (page->m_hWnd == 0) {
        if (!page->CreateFromTemplate(m_hWnd, WindowKind::Page, kPageX, kPageY)) return FALSE;
        page->ShowWindow(SW_HIDE);
        page->OnInitDialog();
        if (m_hWnd == 0) return FALSE;  // the sheet ended while the page initialised
    }
    // The old page must be hidden before m_active changes, since GetActivePage would otherwise no
    // longer find it.
    if (CPropertyPage* old = GetActivePage(); old != nullptr && old->m_hWnd != 0) old->ShowWindow(SW_HIDE);
    m_active = index;
    ModifyWindow(m_hWnd, [&](WindowRec& r) { r.sel = index; });
    page->ShowWindow(SW_SHOW);
    page->OnSetActive();
    return TRUE;
}

INT_PTR CPropertySheet::DoModal() {
    if (m_pages.empty() || m_hWnd != 0) return -1;
    // The page area is as large as the largest width and the largest height, taken separately:
    // pages of 200 x 100 and 180 x 140 give 200 x 140. A page without a template adds nothing.
    int cx = 0, cy = 0;
    for (CPropertyPage* p : m_pages) {
        if (const DialogTemplate* t = FindDialogTemplate(p->m_pModuleState, p->m_nIDTemplate)) {
            cx = std::max(cx, t->rect.cx);
            cy = std::max(cy, t->rect.cy);
        }
    }
    const int width = kPageX * 2 + cx;
    const int buttonY = kPageY + cy + 6;
    WindowRec rec;
    rec.kind = WindowKind::Sheet;
    rec.text = AnsiToUtf8(m_strCaption);
    // The sheet has no template position: it is centred in the desktop area.
    rec.style = WS_SYSMENU | DS_CENTER;
    rec.rect = {0, 0, width, buttonY + kButtonHeight + 6};
    for (CPropertyPage* p : m_pages) rec.items.push_back(p->GetTitle());
    rec.object = this;
    rec.visible = false;  // until it is initialised (RunModal)
    m_hWnd = CreateWindowRec(std::move(rec));
    // Slots count from the right edge: slot 1 ends at width - kPageX, and each further slot lies
    // one button width and a gap of 4 to the left. The order on screen is therefore OK, Cancel,
    // Apply.
    const struct {
        int id;
        const char* text;
        int slot;
        UINT style;
        bool enabled;
    } buttons[] = {{IDOK, "OK", 3, BS_DEFPUSHBUTTON | WS_TABSTOP, true},
                   {IDCANCEL, "Cancel", 2, WS_TABSTOP, true},
                   {ID_APPLY_NOW, "Apply", 1, WS_TABSTOP, false}};
    for (const auto& b : buttons) {
        WindowRec button;
        button.parent = m_hWnd;
        button.id = b.id;
        button.kind = WindowKind::PushButton;
        button.text = b.text;
        button.style = b.style;
        button.enabled = b.enabled;
        button.rect = {width - kPageX - b.slot * (kButtonWidth + 4) + 4, buttonY, kButtonWidth,
                       kButtonHeight};
        CreateWindowRec(std::move(button));
    }
    // No page is active yet. A value left at the start page's index would make SetActivePage
    // return early without creating that page.
    m_active = -1;
    const INT_PTR result = RunModal(*this, m_modal, [this] { OnInitDialog(); });
    m_active = -1;
    return result;
}

BOOL CPropertySheet::OnInitDialog() {
    // Falls back to the first page when the start page does not exist or cannot be created.
    if (!SetActivePage(static_cast<int>(m_nStartPage))) SetActivePage(0);
    return TRUE;
}

void CPropertySheet::EndDialog(int result) {
    m_modal.result = result;
    m_modal.ended = true;
}

void CPropertySheet::Cancel() {
    // Only pages that have a window are told; one that was never activated has had no OnInitDialog
    // and holds no input to reset.
    for (CPropertyPage* p : m_pages) {
        if (p->m_hWnd != 0) p->OnReset();
    }
    EndDialog(IDCANCEL);
}

BOOL CPropertySheet::OnCommand(int id, UINT code) {
    // The base class goes first, so a command it handles never reaches the sheet's own buttons.
    if (CWnd::OnCommand(id, code)) return TRUE;
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
        case IDOK:
            for (CPropertyPage* p : m_pages) {
                if (p->m_hWnd != 0) p->OnApply();
            }
            EndDialog(IDOK);
            return TRUE;
        case IDCANCEL:
            Cancel();
            return TRUE;
        case ID_APPLY_NOW:
            // Same round as for OK, but the sheet stays open.
            for (CPropertyPage* p : m_pages) {
                if (p->m_hWnd != 0) p->OnApply();
            }
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace ui
