#pragma once
// The modal property sheet that the control's Properties verb runs. It holds the host's node-access
// interfaces for as long as it lives and offers them to its pages; a single "Exit" button closes it.
#include <cstdint>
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
    CPage11PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    static const ui::CRuntimeClass kRuntimeClass;
};

class CSheet : public ui::CPropertySheet {
public:
    CSheet(const std::string& caption, ui::CWnd* parent = nullptr, ui::UINT selectPage = 0);
    ~CSheet() override;

    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }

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

    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;
};

// A page's calls to the node, made through the sheet that is its parent window. A missing interface
// (or a page outside a sheet) is a failed read and an unsent write.
constexpr std::int32_t kNoInterface = -1;
std::int32_t ReadNv(const ui::CWnd& page, std::int32_t index, std::uint8_t* buffer, std::int32_t maxLen);
std::int32_t GetNodeName(const ui::CWnd& page, char* buffer, std::int32_t len);
void WriteNv(const ui::CWnd& page, std::int32_t index, const std::uint8_t* data, std::int32_t len);

}  // namespace rx4
