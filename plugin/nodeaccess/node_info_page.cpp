#include "nodeaccess/node_info_page.h"

#include <cstring>

#include "nodeaccess/sheet.h"

namespace rx4 {

const ui::CRuntimeClass CRx4_3d5PropPage::kRuntimeClass{"CRx4_3d5PropPage", &ui::CPropertyPage::kRuntimeClass,
                                                        &ui::CreateObjectOf<CRx4_3d5PropPage>};
const ui::MessageMap CRx4_3d5PropPage::kMessageMap{&ui::CPropertyPage::kMessageMap, {}};

CRx4_3d5PropPage::CRx4_3d5PropPage() : CPropertyPage(200, 200) {}

void CRx4_3d5PropPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    ui::DDX_Control(dx, 343, m_nodeName);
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
