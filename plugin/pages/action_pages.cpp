#include "pages/action_pages.h"

#include <algorithm>

#include "codec/value_converter.h"
#include "pages/page_io.h"

namespace rx4 {

namespace {
using A = OutputAction;

// Rows top to bottom.
constexpr std::array<ActionRowIds, 3> kInputRows = {{
    {290, 293, 286, 283, 280, 281, nv10::kIndex, nv10::kInput6Action},
    {212, 215, 282, 287, 284, 285, nv10::kIndex, nv10::kInput7Action},
    {218, 221, 291, 292, 288, 289, nv10::kIndex, nv10::kInput8Action},
}};
constexpr std::array<ActionRowIds, 3> kCalendar1Rows = {{
    {206, 209, 321, 322, 304, 305, nv10::kIndex, nv10::kCal1Period1Action},
    {242, 245, 323, 324, 309, 307, nv11::kIndex, nv11::kCal1Period2Action},
    {218, 221, 325, 326, 306, 308, nv11::kIndex, nv11::kCal1CommonAction},
}};
constexpr std::array<ActionRowIds, 3> kCalendar2Rows = {{
    {230, 233, 327, 328, 310, 311, nv11::kIndex, nv11::kCal2Period1Action},
    {266, 269, 329, 330, 312, 313, nv11::kIndex, nv11::kCal2Period2Action},
    {254, 257, 331, 332, 314, 315, nv11::kIndex, nv11::kCal2CommonAction},
}};

// A switch state: 0 off, 1 on, anything else auto (index 2).
constexpr int kAutoIndex = 2;
constexpr std::uint8_t kAutoOrNone = 0xFF;

constexpr auto kUserInput = UserInputEntries<&CActionPage::OnUserInput>();
constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CActionPage::ReadActions>(203),
    ui::OnCommandEntry<&CActionPage::WriteActions>(204),
    kUserInput[0],
    kUserInput[1],
    kUserInput[2],
};

template <int... Ids>
constexpr std::array<ui::MsgMapEntry, sizeof...(Ids)> Nothing() {
    return {ui::OnCommandEntry<&CActionPage::OnNothing>(Ids)...};
}
constexpr auto kInputNothing = Nothing<213, 214, 216, 217, 219, 220, 222, 223, 291, 292, 294, 295>();
constexpr auto kCalendar1Nothing = Nothing<207, 208, 210, 211, 219, 220, 222, 223, 243, 244, 246, 247>();
constexpr auto kCalendar2Nothing = Nothing<231, 232, 234, 235, 255, 256, 258, 259, 267, 268, 270, 271>();
}  // namespace

const ui::CRuntimeClass CActionPage::kRuntimeClass{"CActionPage", &ui::CPropertyPage::kRuntimeClass, nullptr};
const ui::MessageMap CActionPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CActionPage::CActionPage(ui::UINT templateId, const std::array<ActionRowIds, 3>& rows)
    : CPropertyPage(templateId, templateId), m_ids(rows) {}

void CActionPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        ui::DDX_Control(dx, m_ids[r].enableValue, m_rows[r].enableValue);
        ui::DDX_Control(dx, m_ids[r].disableValue, m_rows[r].disableValue);
        ui::DDX_Control(dx, m_ids[r].enableState, m_rows[r].enableState);
        ui::DDX_Control(dx, m_ids[r].disableState, m_rows[r].disableState);
        ui::DDX_Control(dx, m_ids[r].enableOccupancy, m_rows[r].enableOccupancy);
        ui::DDX_Control(dx, m_ids[r].disableOccupancy, m_rows[r].disableOccupancy);
    }
}

ui::BOOL CActionPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    m_seen.Clear();
    ReadActions();
    return ui::FALSE;
}

std::vector<std::int32_t> CActionPage::Blocks() const {
    std::vector<std::int32_t> blocks;
    for (const ActionRowIds& ids : m_ids) {
        if (std::find(blocks.begin(), blocks.end(), ids.nv) == blocks.end()) blocks.push_back(ids.nv);
    }
    std::sort(blocks.begin(), blocks.end());  // NV 10 before NV 11
    return blocks;
}

void CActionPage::ReadActions() {
    for (const std::int32_t nv : Blocks()) {
        ConfigBlock block;
        if (!ReadBlock(*this, nv, block)) continue;  // the rows of this block stay as they are
        Fill(block, nv);
    }
}

void CActionPage::WriteActions() {
    for (const std::int32_t nv : Blocks()) {
        UpdateBlock(*this, nv, [&](ConfigBlock& block) {
            for (std::size_t r = 0; r < m_rows.size(); ++r) {
                if (m_ids[r].nv == nv) Patch(m_rows[r], block, m_ids[r].offset);
            }
        });
    }
    ReadActions();
}

// The value boxes of the block's rows first, then their state boxes, then their occupancy boxes.
void CActionPage::Fill(const ConfigBlock& block, std::int32_t nv) {
    const codec::ValueConverter vc;
    const auto state = [&](int b) {
        const int s = vc.DecodeSignedByte(b);
        return s == 0 || s == 1 ? s : kAutoIndex;
    };
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t r = 0; r < m_rows.size(); ++r) {
            if (m_ids[r].nv != nv) continue;
            Row& row = m_rows[r];
            const std::size_t o = m_ids[r].offset;
            if (pass == 0) {
                // Every field of the row now shows what the node holds.
                for (const ui::CWnd* field : std::initializer_list<const ui::CWnd*>{
                         &row.enableValue, &row.disableValue, &row.enableState, &row.disableState,
                         &row.enableOccupancy, &row.disableOccupancy}) {
                    m_seen.Add(*field);
                }
                row.enableValue.SetWindowText(
                    Format("%.1f", vc.DecodeByteHalves(block[o + A::kEnableValue])));
                row.disableValue.SetWindowText(
                    Format("%.1f", vc.DecodeByteHalves(block[o + A::kDisableValue])));
            } else if (pass == 1) {
                row.enableState.SetCurSel(state(block[o + A::kEnableState]));
                row.disableState.SetCurSel(state(block[o + A::kDisableState]));
            } else {
                // The occupancy mode is the item's index; -1 or a value past the list leaves no selection.
                row.enableOccupancy.SetCurSel(vc.DecodeSignedByte(block[o + A::kEnableOccupancy]));
                row.disableOccupancy.SetCurSel(vc.DecodeSignedByte(block[o + A::kDisableOccupancy]));
            }
        }
    }
}

// A field never shown nor chosen keeps its byte as the node holds it.
void CActionPage::Patch(const Row& row, ConfigBlock& block, std::size_t o) const {
    const codec::ValueConverter vc;
    const auto value = [&](const ui::CEdit& e, std::size_t at) {
        if (m_seen.Contains(e)) block[o + at] = codec::LowByte(vc.EncodeHalves(TextValue(e)));
    };
    // Only the selection counts, never the text of the combo box's edit field.
    const auto state = [&](const ui::CComboBox& c, std::size_t at) {
        if (!m_seen.Contains(c)) return;
        const int sel = c.GetCurSel();
        block[o + at] = sel == 0 || sel == 1 ? static_cast<std::uint8_t>(sel) : kAutoOrNone;
    };
    const auto occupancy = [&](const ui::CComboBox& c, std::size_t at) {
        if (m_seen.Contains(c)) block[o + at] = static_cast<std::uint8_t>(c.GetCurSel() & 0xFF);
    };
    value(row.enableValue, A::kEnableValue);
    value(row.disableValue, A::kDisableValue);
    state(row.enableState, A::kEnableState);
    state(row.disableState, A::kDisableState);
    occupancy(row.enableOccupancy, A::kEnableOccupancy);
    occupancy(row.disableOccupancy, A::kDisableOccupancy);
}

const ui::CRuntimeClass CPage6PropPage::kRuntimeClass{"CPage6PropPage", &CActionPage::kRuntimeClass,
                                                      &ui::CreateObjectOf<CPage6PropPage>};
const ui::MessageMap CPage6PropPage::kMessageMap{&CActionPage::kMessageMap, kInputNothing};
CPage6PropPage::CPage6PropPage() : CActionPage(205, kInputRows) {}

const ui::CRuntimeClass CPage7PropPage::kRuntimeClass{"CPage7PropPage", &CActionPage::kRuntimeClass,
                                                      &ui::CreateObjectOf<CPage7PropPage>};
const ui::MessageMap CPage7PropPage::kMessageMap{&CActionPage::kMessageMap, kCalendar1Nothing};
CPage7PropPage::CPage7PropPage() : CActionPage(206, kCalendar1Rows) {}

const ui::CRuntimeClass CPage8PropPage::kRuntimeClass{"CPage8PropPage", &CActionPage::kRuntimeClass,
                                                      &ui::CreateObjectOf<CPage8PropPage>};
const ui::MessageMap CPage8PropPage::kMessageMap{&CActionPage::kMessageMap, kCalendar2Nothing};
CPage8PropPage::CPage8PropPage() : CActionPage(207, kCalendar2Rows) {}

}  // namespace rx4
