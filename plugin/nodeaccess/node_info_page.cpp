#include "nodeaccess/node_info_page.h"

#include <cstring>

#include "nodeaccess/node_io.h"
#include "resources/ids.h"
#include "sdk/nvaccess.h"

namespace rx4 {

UI_IMPLEMENT_DYNCREATE(CRx4_3d5PropPage, ui::CPropertyPage);
const ui::MessageMap CRx4_3d5PropPage::kMessageMap{&ui::CPropertyPage::kMessageMap, {}};

CRx4_3d5PropPage::CRx4_3d5PropPage() : CPropertyPage(IDD_PROPPAGE_RX4_3D5, IDD_PROPPAGE_RX4_3D5) {}

void CRx4_3d5PropPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    ui::DDX_Control(dx, ctl::node_info::kNodeName, m_nodeName);
}

ui::BOOL CRx4_3d5PropPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    ShowNodeName();
    return ui::FALSE;  // the framework does not move the focus
}

void CRx4_3d5PropPage::ShowNodeName() {
    char name[sdk::kNodeNameSize] = {};
    if (GetNodeName(*this, name, sdk::kNodeNameSize) != 0) return;
    // The name ends at the first zero byte, or fills all 50 bytes; it is ANSI text, as the window's.
    m_nodeName.SetWindowText(std::string(name, strnlen(name, sizeof name)));
}

}  // namespace rx4
