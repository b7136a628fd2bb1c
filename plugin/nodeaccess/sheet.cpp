/*
 * Builds the modal sheet and manages the node interfaces its pages use. The constructor finds the
 * current control, asks its client site for reader and writer, and only then adds the pages. Owned
 * pointers carry the references to release; the other pair is what pages may use, and stays null
 * after a failed query.
 */
#include "nodeaccess/sheet.h"

#include "control/rx4_3d5_ctrl.h"
#include "resources/ids.h"
#include "ui/msgbox.h"

namespace rx4 {

UI_IMPLEMENT_DYNCREATE(CPage11PropPage, ui::CPropertyPage);
CPage11PropPage::CPage11PropPage() : CPropertyPage(IDD_PROPPAGE11, IDD_PROPPAGE11) {}

UI_IMPLEMENT_DYNAMIC(CSheet, ui::CPropertySheet);
const ui::MessageMap CSheet::kMessageMap{&ui::CPropertySheet::kMessageMap, {}};

CSheet::CSheet(const std::string& caption, ui::CWnd* parent, ui::UINT selectPage)
    : CPropertySheet(caption, parent, selectPage) {
    m_pNvWriter = nullptr;
    m_pNvReader = nullptr;
    m_pOwnedWriter = nullptr;
    m_pOwnedReader = nullptr;
    m_pClientSite = nullptr;
    AcquireNodeInterfaces();
    // The order of this list is the order in which the pages are added.
    for (ui::CPropertyPage* page :
         std::initializer_list<ui::CPropertyPage*>{&m_page1, &m_page2, &m_page3, &m_page4, &m_page5, &m_page6,
                                                   &m_page7, &m_page8, &m_page9, &m_page10}) {
        AddPage(page);
    }
}

CSheet::~CSheet() {
    // Only the owned pointers are released. m_pNvReader and m_pNvWriter are copies without a
    // reference of their own, so releasing them too would count twice.
    if (m_pOwnedWriter != nullptr) {
        m_pOwnedWriter->Release();
        m_pOwnedWriter = nullptr;
    }
    if (m_pOwnedReader != nullptr) {
        m_pOwnedReader->Release();
        m_pOwnedReader = nullptr;
    }
    m_pClientSite = nullptr;
    m_pNvWriter = nullptr;
    m_pNvReader = nullptr;
}

void CSheet::AcquireNodeInterfaces() {
    CRx4_3d5Ctrl* control = GetCurrentControl();
    // Without a control or a client site the interface pointers stay null, and OnInitDialog
    // reports it.
    if (control == nullptr) return;
    m_pClientSite = control->GetClientSite();
    if (m_pClientSite == nullptr) return;
    // Each answer goes into the owned slot whatever the result, so that a pointer handed back with a
    // failure (and the reference it may carry) is released with the sheet; the pages get only a
    // pointer that came with success.
    void* reader = nullptr;
    const com::HRESULT readerResult = m_pClientSite->QueryInterface(sdk::IID_INvReader, &reader);
    m_pOwnedReader = static_cast<sdk::INvReader*>(reader);
    if (readerResult == com::S_OK) m_pNvReader = m_pOwnedReader;
    void* writer = nullptr;
    const com::HRESULT writerResult = m_pClientSite->QueryInterface(sdk::IID_INvWriter, &writer);
    m_pOwnedWriter = static_cast<sdk::INvWriter*>(writer);
    if (writerResult == com::S_OK) m_pNvWriter = m_pOwnedWriter;
}

ui::BOOL CSheet::OnInitDialog() {
    // The base class runs first, so that the standard buttons are there to be renamed and hidden.
    CPropertySheet::OnInitDialog();
    if (ui::CWnd* ok = GetDlgItem(ui::IDOK)) ok->SetWindowText("Exit");
    if (ui::CWnd* apply = GetDlgItem(ui::ID_APPLY_NOW)) apply->ShowWindow(ui::SW_HIDE);
    if (ui::CWnd* cancel = GetDlgItem(ui::IDCANCEL)) cancel->ShowWindow(ui::SW_HIDE);
    // The message appears only when both are missing. With just one, the sheet opens silently and
    // the calls that need the other do nothing or fail.
    if (m_pNvWriter == nullptr && m_pNvReader == nullptr) {
        MessageBox("Node not available!", "Plugin", ui::MB_ICONEXCLAMATION | ui::MB_OK);
    }
    return ui::TRUE;
}

}  // namespace rx4
