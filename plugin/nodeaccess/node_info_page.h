#pragma once
// The "Node Information" tab: the node's name as the host reports it.
#include "ui/dialog.h"

namespace rx4 {

class CRx4_3d5PropPage : public ui::CPropertyPage {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CRx4_3d5PropPage();

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void ShowNodeName();

    ui::CEdit m_nodeName;
};

}  // namespace rx4
