#pragma once
// The output-action tabs "Input 6-8", "Cal. 1 setting" and "Cal. 2 setting": one family of pages,
// three action rows each. A row edits one OutputAction of a configuration block; the pages differ in
// their templates, control IDs and which block fields their rows edit.
#include <array>
#include <vector>

#include "pages/config_block.h"
#include "pages/page_io.h"
#include "ui/dialog.h"

namespace rx4 {

// Where one row lives: its six controls and its action in a block.
struct ActionRowIds {
    int enableValue, disableValue;  // edit boxes
    int enableState, disableState;  // OFF / "ON " / Auto
    int enableOccupancy, disableOccupancy;
    std::int32_t nv;
    std::size_t offset;
};

class CActionPage : public ui::CPropertyPage {
  public:
    CActionPage(ui::UINT templateId, const std::array<ActionRowIds, 3>& rows);
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }

    void DoDataExchange(ui::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void ReadActions();
    void WriteActions();
    // Routed clicks of identifiers that no control of the templates sends.
    void OnNothing() {}
    void OnUserInput(ui::UINT id) { m_seen.Add(static_cast<int>(id)); }

    struct Row {
        ui::CEdit enableValue, disableValue;
        ui::CComboBox enableState, disableState, enableOccupancy, disableOccupancy;
    };
    std::array<Row, 3> m_rows;

    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;

  private:
    // The blocks the page edits, in the order they are read and written.
    std::vector<std::int32_t> Blocks() const;
    void Fill(const ConfigBlock& block, std::int32_t nv);
    void Patch(const Row& row, ConfigBlock& block, std::size_t offset) const;

    std::array<ActionRowIds, 3> m_ids;
    SeenFields m_seen;  // the row fields that a Write sends
};

class CPage6PropPage : public CActionPage {
  public:
    CPage6PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }
    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;
};

class CPage7PropPage : public CActionPage {
  public:
    CPage7PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }
    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;
};

class CPage8PropPage : public CActionPage {
  public:
    CPage8PropPage();
    const ui::CRuntimeClass* GetRuntimeClass() const override { return &kRuntimeClass; }
    const ui::MessageMap* GetMessageMap() const override { return &kMessageMap; }
    static const ui::CRuntimeClass kRuntimeClass;
    static const ui::MessageMap kMessageMap;
};

}  // namespace rx4
