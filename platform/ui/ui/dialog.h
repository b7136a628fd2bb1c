#pragma once
// Dialogs, data exchange, property pages and the modal property sheet.
#include <string>
#include <vector>

#include "ui/resources.h"
#include "ui/window.h"

namespace ui {

class CDialog;

// The state of a modal run: ended by EndDialog with a result.
struct ModalState {
    bool ended = false;
    INT_PTR result = -1;
};

// Runs window modally: init, then a nested loop until state.ended (or the window is gone, or the host
// quits, which count as a cancel); then destroys the window and returns the result.
INT_PTR RunModal(CWnd& window, ModalState& state, const std::function<void()>& init);

class CDataExchange {
  public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
};

// Binds a member control object to the dialog's control with that ID, the first time only.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDialog : public CWnd {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    // The template is looked up in the resources of the module current at construction.
    explicit CDialog(int templateId, CWnd* parent = nullptr);

    // Creates the dialog from its template, runs it in a nested loop until EndDialog and destroys it;
    // -1 when the template cannot be found. The dialog has no parent window and keeps its template's
    // rectangle: it stands at the template's position in the desktop area unless the template's style
    // has DS_CENTER.
    virtual INT_PTR DoModal();
    // The framework's initialisation binds the member controls (UpdateData(FALSE)); TRUE.
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    void EndDialog(int result);
    virtual void OnOK();
    virtual void OnCancel();
    BOOL OnCommand(int id, UINT code) override;
    void OnClose() override;

    // Creates the window and the template's controls; false when the template cannot be found.
    BOOL CreateFromTemplate(HWND parent, WindowKind kind, int x = 0, int y = 0);

    int m_nIDTemplate;
    ModuleState* m_pModuleState;
    CWnd* m_pParentWnd;

  protected:
    ModalState m_modal;
};

class CPropertyPage : public CDialog {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    // captionId names the tab title in the module's string table.
    explicit CPropertyPage(int templateId, int captionId = 0);

    // The reset notification: the sheet was cancelled.
    virtual void OnReset() {}
    void OnOK() override {}
    void OnCancel() override {}
    virtual BOOL OnApply() {
        OnOK();
        return TRUE;
    }
    virtual BOOL OnSetActive() { return TRUE; }

    std::string GetTitle() const;
    int m_captionId;
};

class CPropertySheet : public CWnd {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    // The caption is in the ANSI code page, like every text the framework takes from its caller.
    CPropertySheet(const std::string& caption, CWnd* parent = nullptr, UINT selectPage = 0);

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetActiveIndex() const { return m_active; }
    CPropertyPage* GetActivePage() const { return GetPage(m_active); }
    // Shows page index, creating its window (and running its OnInitDialog) the first time.
    BOOL SetActivePage(int index);

    virtual INT_PTR DoModal();
    // The framework's initialisation creates and shows the start page; TRUE.
    virtual BOOL OnInitDialog();
    void EndDialog(int result);
    BOOL OnCommand(int id, UINT code) override;
    void OnClose() override;

    std::string m_strCaption;
    CWnd* m_pParentWnd;

    // Sheet layout in dialog units: two rows of tabs above the pages, the buttons below.
    static constexpr int kPageX = 4, kPageY = 32, kButtonWidth = 50, kButtonHeight = 14;

  private:
    void Cancel();

    std::vector<CPropertyPage*> m_pages;
    UINT m_nStartPage;
    int m_active = -1;
    ModalState m_modal;
};

}  // namespace ui
