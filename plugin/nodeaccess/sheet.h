#pragma once
// The modal property sheet that the control's Properties verb runs. It holds the host's node-access
// interfaces for as long as it lives and offers them to its pages (nodeaccess/node_io.h); a single
// "Exit" button closes it.
#include <string>

#include "nodeaccess/node_info_page.h"
#include "pages/action_pages.h"
#include "pages/alarm_page.h"
#include "pages/calendar_pages.h"
#include "pages/lux_page.h"
#include "pages/set_time_page.h"
#include "pages/temperature_page.h"
#include "sdk/nvaccess.h"
#include "ui/dialog.h"

namespace rx4 {

// A page that is never added to the sheet.
class CPage11PropPage : public ui::CPropertyPage {
  public:
    UI_DECLARE_RUNTIME_CLASS();
    CPage11PropPage();
};

class CSheet : public ui::CPropertySheet {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CSheet(const std::string& caption, ui::CWnd* parent = nullptr, ui::UINT selectPage = 0);
    ~CSheet() override;

    void AcquireNodeInterfaces();
    ui::BOOL OnInitDialog() override;

    sdk::INvWriter* m_pNvWriter = nullptr;
    sdk::INvReader* m_pNvReader = nullptr;
    sdk::INvWriter* m_pOwnedWriter = nullptr;
    sdk::INvReader* m_pOwnedReader = nullptr;
    com::IOleClientSite* m_pClientSite = nullptr;

    CRx4_3d5PropPage m_page1;
    CPage2PropPage m_page2;
    CPage3PropPage m_page3;
    CPage4PropPage m_page4;
    CPage5PropPage m_page5;
    CPage6PropPage m_page6;
    CPage7PropPage m_page7;
    CPage8PropPage m_page8;
    CPage9PropPage m_page9;
    CPage10PropPage m_page10;
    CPage11PropPage m_page11;
};

}  // namespace rx4
