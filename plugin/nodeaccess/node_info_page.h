#pragma once
// The "Node Information" tab: the node's name as the host reports it.
#include "ui/dialog.h"

namespace rx4 {

class CRx4_3d5PropPage : public ui::CPropertyPage {
public:
    CRx4_3d5PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void ShowNodeName();

    ui::CEdit m_nodeName;  // 343

    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;
};

}  // namespace rx4
