#include "ui/dialog.h"

#include <algorithm>
#include <stdexcept>

#include "ui/ansi.h"

namespace ui {

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd != 0) return;
    if (!control.SubclassDlgItem(id, dx->m_pDlgWnd)) {
        throw std::logic_error("dialog template " + std::to_string(dx->m_pDlgWnd->m_nIDTemplate) +
                               " has no control with ID " + std::to_string(id));
    }
}

// ---- CDialog -------------------------------------------------------------------------------------------

const CRuntimeClass CDialog::kRuntimeClass{"CDialog", &CWnd::kRuntimeClass, nullptr};
const MessageMap CDialog::kMessageMap{&CWnd::kMessageMap, {}};

CDialog::CDialog(int templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_pModuleState(AfxGetModuleState()), m_pParentWnd(parent) {}

BOOL CDialog::CreateFromTemplate(HWND parent, WindowKind kind, int x, int y) {
    const DialogTemplate* t = FindDialogTemplate(m_pModuleState, m_nIDTemplate);
    if (t == nullptr || m_hWnd != 0) return FALSE;
    WindowRec rec;
    rec.parent = parent;
    rec.kind = kind;
    rec.text = t->caption;
    rec.style = t->style;
    rec.rect = kind == WindowKind::Dialog ? t->rect : Rect{x, y, t->rect.cx, t->rect.cy};
    rec.templateId = m_nIDTemplate;
    rec.object = this;
    m_hWnd = CreateWindowRec(std::move(rec));
    if (m_hWnd == 0) return FALSE;
    CreateControls(m_hWnd, *t);
    return TRUE;
}

INT_PTR RunModal(CWnd& window, ModalState& state, const std::function<void()>& init) {
    state = ModalState{};
    const HWND self = window.m_hWnd;
    PushModal(self);
    init();
    Loop().RunUntil([&] { return state.ended || window.m_hWnd == 0; });
    PopModal(self);
    if (!state.ended) state.result = IDCANCEL;
    window.DestroyWindow();
    return state.result;
}

INT_PTR CDialog::DoModal() {
    if (!CreateFromTemplate(0, WindowKind::Dialog)) return -1;
    return RunModal(*this, m_modal, [this] { OnInitDialog(); });
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::EndDialog(int result) {
    m_modal.result = result;
    m_modal.ended = true;
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCommand(int id, UINT code) {
    if (CWnd::OnCommand(id, code)) return TRUE;
    if (code != BN_CLICKED) return FALSE;
    if (id == IDOK) {
        OnOK();
        return TRUE;
    }
    if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

void CDialog::OnClose() {
    OnCancel();
}

// ---- CPropertyPage -------------------------------------------------------------------------------------

const CRuntimeClass CPropertyPage::kRuntimeClass{"CPropertyPage", &CDialog::kRuntimeClass, nullptr};
const MessageMap CPropertyPage::kMessageMap{&CDialog::kMessageMap, {}};

CPropertyPage::CPropertyPage(int templateId, int captionId) : CDialog(templateId), m_captionId(captionId) {}

std::string CPropertyPage::GetTitle() const {
    std::string title;
    if (m_captionId != 0 && LoadString(m_pModuleState, m_captionId, title)) return title;
    const DialogTemplate* t = FindDialogTemplate(m_pModuleState, m_nIDTemplate);
    return t != nullptr ? t->caption : std::string();
}

// ---- CPropertySheet ------------------------------------------------------------------------------------

const CRuntimeClass CPropertySheet::kRuntimeClass{"CPropertySheet", &CWnd::kRuntimeClass, nullptr};
const MessageMap CPropertySheet::kMessageMap{&CWnd::kMessageMap, {}};

CPropertySheet::CPropertySheet(const std::string& caption, CWnd* parent, UINT selectPage)
    : m_strCaption(caption), m_pParentWnd(parent), m_nStartPage(selectPage) {}

void CPropertySheet::AddPage(CPropertyPage* page) {
    m_pages.push_back(page);
    if (m_hWnd != 0) {
        ModifyWindow(m_hWnd, [&](WindowRec& r) { r.items.push_back(page->GetTitle()); });
    }
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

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
    if (CPropertyPage* old = GetActivePage(); old != nullptr && old->m_hWnd != 0) old->ShowWindow(SW_HIDE);
    m_active = index;
    ModifyWindow(m_hWnd, [&](WindowRec& r) { r.sel = index; });
    page->ShowWindow(SW_SHOW);
    page->OnSetActive();
    return TRUE;
}

INT_PTR CPropertySheet::DoModal() {
    if (m_pages.empty() || m_hWnd != 0) return -1;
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
    m_hWnd = CreateWindowRec(std::move(rec));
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
    m_active = -1;
    const INT_PTR result = RunModal(*this, m_modal, [this] { OnInitDialog(); });
    m_active = -1;
    return result;
}

BOOL CPropertySheet::OnInitDialog() {
    if (!SetActivePage(static_cast<int>(m_nStartPage))) SetActivePage(0);
    return TRUE;
}

void CPropertySheet::EndDialog(int result) {
    m_modal.result = result;
    m_modal.ended = true;
}

void CPropertySheet::Cancel() {
    for (CPropertyPage* p : m_pages) {
        if (p->m_hWnd != 0) p->OnReset();
    }
    EndDialog(IDCANCEL);
}

BOOL CPropertySheet::OnCommand(int id, UINT code) {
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
            for (CPropertyPage* p : m_pages) {
                if (p->m_hWnd != 0) p->OnApply();
            }
            return TRUE;
        default:
            return FALSE;
    }
}

void CPropertySheet::OnClose() {
    Cancel();
}

}  // namespace ui
