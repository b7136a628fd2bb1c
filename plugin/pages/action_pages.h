#pragma once
// The output-action tabs "Input 6-8", "Cal. 1 setting" and "Cal. 2 setting": one family of pages,
// three action rows each. A row edits one output action of a configuration block; the pages differ in
// their templates, control IDs and which block fields their rows edit.
#include <array>
#include <vector>

#include "pages/config_block.h"
#include "pages/page_io.h"
#include "resources/ids.h"
#include "ui/dialog.h"

namespace rx4 {

// Where one row lives: its six controls and its action in a block.
struct ActionRow {
    ctl::actions::Row ids;
    std::int32_t nv;
    std::size_t offset;
};

class CActionPage : public ui::CPropertyPage {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CActionPage(ui::UINT templateId, const std::array<ActionRow, 3>& rows);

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

  private:
    // The blocks the page edits, in the order they are read and written.
    std::vector<std::int32_t> Blocks() const;
    void Fill(const ConfigBlock& block, std::int32_t nv);
    void Patch(const Row& row, ConfigBlock& block, std::size_t offset) const;

    std::array<ActionRow, 3> m_layout;
    SeenFields m_seen;  // the row fields that a Write sends
};

class CPage6PropPage : public CActionPage {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CPage6PropPage();
};

class CPage7PropPage : public CActionPage {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CPage7PropPage();
};

class CPage8PropPage : public CActionPage {
  public:
    UI_DECLARE_RUNTIME_CLASS_AND_MESSAGE_MAP();
    CPage8PropPage();
};

}  // namespace rx4
