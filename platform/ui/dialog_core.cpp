// What both backends' dialogs share: data exchange, the run-time classes and message maps of the dialog
// classes, and the members that only route to the framework's handlers. Each backend's dialog.cpp
// creates, runs and ends the windows.
#include <stdexcept>

#include "ui/dialog.h"

namespace ui {

// Attaches the member to its control on the first exchange; later exchanges find m_hWnd set and
// return at once, so it may stand in DoDataExchange for both directions. A missing control is a
// mismatch between code and template, hence the logic_error.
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

// The module state is captured at construction, because another module may be current when the
// template is looked up later.
CDialog::CDialog(int templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_pModuleState(AfxGetModuleState()), m_pParentWnd(parent) {}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

// The flag gives the direction: TRUE moves data from the controls to the members, FALSE the other
// way. OnInitDialog uses FALSE to fill the controls, OnOK uses TRUE to read them.
BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CDialog::OnOK() {
    // Read before the dialog ends, while the controls still exist.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// The message map is asked first, so a handler mapped to IDOK or IDCANCEL replaces the default
// that would end the dialog.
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
    // A caption ID of 0 means none was given; then, or when the string cannot be loaded, the
    // template's caption serves.
    if (m_captionId != 0 && LoadString(m_pModuleState, m_captionId, title)) return title;
    const DialogTemplate* t = FindDialogTemplate(m_pModuleState, m_nIDTemplate);
    return t != nullptr ? t->caption : std::string();
}

// ---- CPropertySheet ------------------------------------------------------------------------------------

const CRuntimeClass CPropertySheet::kRuntimeClass{"CPropertySheet", &CWnd::kRuntimeClass, nullptr};
const MessageMap CPropertySheet::kMessageMap{&CWnd::kMessageMap, {}};

CPropertySheet::CPropertySheet(const std::string& caption, CWnd* parent, UINT selectPage)
    : m_strCaption(caption), m_pParentWnd(parent), m_nStartPage(selectPage) {}

// Null for any index outside the pages, -1 included; SetActivePage relies on this to reject a bad
// index.
CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

// Closing counts as Cancel, so the visited pages get their OnReset.
void CPropertySheet::OnClose() {
    Cancel();
}

}  // namespace ui
