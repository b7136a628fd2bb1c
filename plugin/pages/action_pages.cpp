#include "pages/action_pages.h"

#include <algorithm>

#include "codec/value_converter.h"
#include "pages/page_io.h"

namespace rx4 {

namespace {
namespace ids = ctl::actions;
using Rows = std::array<ActionRow, 3>;

// Rows top to bottom.
constexpr Rows kInputRows = {{
    {ids::kInputRows[0], nv::kConfigBlock1, block1::kInput6Action},
    {ids::kInputRows[1], nv::kConfigBlock1, block1::kInput7Action},
    {ids::kInputRows[2], nv::kConfigBlock1, block1::kInput8Action},
}};
// The first row lies in another block than the other two, so this page reads and writes two
// blocks.
constexpr Rows kCalendar1Rows = {{
    {ids::kCalendar1Rows[0], nv::kConfigBlock1, block1::kCal1Period1Action},
    {ids::kCalendar1Rows[1], nv::kConfigBlock2, block2::kCal1Period2Action},
    {ids::kCalendar1Rows[2], nv::kConfigBlock2, block2::kCal1CommonAction},
}};
constexpr Rows kCalendar2Rows = {{
    {ids::kCalendar2Rows[0], nv::kConfigBlock2, block2::kCal2Period1Action},
    {ids::kCalendar2Rows[1], nv::kConfigBlock2, block2::kCal2Period2Action},
    {ids::kCalendar2Rows[2], nv::kConfigBlock2, block2::kCal2CommonAction},
}};

// A switch state: 0 off, 1 on, anything else auto (index 2).
constexpr int kAutoIndex = 2;

constexpr auto kUserInput = UserInputEntries<&CActionPage::OnUserInput>();
constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CActionPage::ReadActions>(ids::kRead),
    ui::OnCommandEntry<&CActionPage::WriteActions>(ids::kWrite),
    kUserInput[0],
    kUserInput[1],
    kUserInput[2],
};

// Builds, at compile time, one command entry per control ID in the list, each bound to OnNothing.
// N comes from the list, so adding an ID there is enough.
template <std::size_t N>
constexpr std::array<ui::MsgMapEntry, N> Nothing(const std::array<int, N>& unused) {
    std::array<ui::MsgMapEntry, N> entries{};
    for (std::size_t i = 0; i < N; ++i) entries[i] = ui::OnCommandEntry<&CActionPage::OnNothing>(unused[i]);
    return entries;
}
constexpr auto kInputNothing = Nothing(ids::kInputUnused);
constexpr auto kCalendar1Nothing = Nothing(ids::kCalendar1Unused);
constexpr auto kCalendar2Nothing = Nothing(ids::kCalendar2Unused);
}  // namespace

UI_IMPLEMENT_DYNAMIC(CActionPage, ui::CPropertyPage);
const ui::MessageMap CActionPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

// The same number serves as template and caption ID. The rows are copied into m_layout, whose
// index r matches m_rows[r] throughout this class.
CActionPage::CActionPage(ui::UINT templateId, const std::array<ActionRow, 3>& rows)
    : CPropertyPage(templateId, templateId), m_layout(rows) {}

void CActionPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        const ids::Row& id = m_layout[r].ids;
        ui::DDX_Control(dx, id.enableValue, m_rows[r].enableValue);
        ui::DDX_Control(dx, id.disableValue, m_rows[r].disableValue);
        ui::DDX_Control(dx, id.enableState, m_rows[r].enableState);
        ui::DDX_Control(dx, id.disableState, m_rows[r].disableState);
        ui::DDX_Control(dx, id.enableOccupancy, m_rows[r].enableOccupancy);
        ui::DDX_Control(dx, id.disableOccupancy, m_rows[r].disableOccupancy);
    }
}

ui::BOOL CActionPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // The record is emptied before the first read. If that read fails, the fields stay unmarked
    // and a later write cannot replace the node's bytes with the contents of blank controls.
    m_seen.Clear();
    ReadActions();
    return ui::FALSE;
}

// Lists each block once, however many rows share it: the input page gets one entry, the first
// calendar page two. Reading and writing both follow this list.
std::vector<std::int32_t> CActionPage::Blocks() const {
    std::vector<std::int32_t> blocks;
    for (const ActionRow& row : m_layout) {
        if (std::find(blocks.begin(), blocks.end(), row.nv) == blocks.end()) blocks.push_back(row.nv);
    }
    std::sort(blocks.begin(), blocks.end());  // NV 10 before NV 11
    return blocks;
}

void CActionPage::ReadActions() {
    for (const std::int32_t nv : Blocks()) {
        ConfigBlock block;
        if (!ReadNv(*this, nv, block)) continue;  // the rows of this block stay as they are
        Fill(block, nv);
    }
}

void CActionPage::WriteActions() {
    for (const std::int32_t nv : Blocks()) {
        // All rows of a block are patched in one update, and rows that live in another block are
        // skipped, since their offsets would point at unrelated bytes here.
        UpdateBlock(*this, nv, [&](ConfigBlock& block) {
            for (std::size_t r = 0; r < m_rows.size(); ++r) {
                if (m_layout[r].nv == nv) Patch(m_rows[r], block, m_layout[r].offset);
            }
        });
    }
    // Reading back replaces what was typed with what the node holds: 21.3 is stored as 42 half
    // units and then shows as 21.0.
    ReadActions();
}

// The value boxes of the block's rows first, then their state boxes, then their occupancy boxes.
void CActionPage::Fill(const ConfigBlock& block, std::int32_t nv) {
    const codec::ValueConverter vc;
    const auto state = [&](int b) {
        // The byte is read as signed, so 0xFF is -1 and, like any value but 0 and 1, selects the
        // auto item.
        const int s = vc.DecodeSignedByte(b);
        return s == 0 || s == 1 ? s : kAutoIndex;
    };
    // Each pass goes over all rows but fills one kind of control, which gives the order stated
    // above.
    for (int pass = 0; pass < 3; ++pass) {
        for (std::size_t r = 0; r < m_rows.size(); ++r) {
            if (m_layout[r].nv != nv) continue;
            Row& row = m_rows[r];
            const std::size_t o = m_layout[r].offset;
            if (pass == 0) {
                // Every field of the row now shows what the node holds.
                for (const ui::CWnd* field : std::initializer_list<const ui::CWnd*>{
                         &row.enableValue, &row.disableValue, &row.enableState, &row.disableState,
                         &row.enableOccupancy, &row.disableOccupancy}) {
                    m_seen.Add(*field);
                }
                // Values are in half units, unsigned: byte 43 shows as "21.5" and byte 255 as
                // "127.5".
                row.enableValue.SetWindowText(
                    Format("%.1f", vc.DecodeByteHalves(block[o + action::kEnableValue])));
                row.disableValue.SetWindowText(
                    Format("%.1f", vc.DecodeByteHalves(block[o + action::kDisableValue])));
            } else if (pass == 1) {
                row.enableState.SetCurSel(state(block[o + action::kEnableState]));
                row.disableState.SetCurSel(state(block[o + action::kDisableState]));
            } else {
                // The occupancy mode is the item's index; -1 or a value past the list leaves no selection.
                row.enableOccupancy.SetCurSel(vc.DecodeSignedByte(block[o + action::kEnableOccupancy]));
                row.disableOccupancy.SetCurSel(vc.DecodeSignedByte(block[o + action::kDisableOccupancy]));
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
    // The item chosen, or typed into the edit field; text that names no item stores what no selection does.
    const auto state = [&](const ui::CComboBox& c, std::size_t at) {
        if (!m_seen.Contains(c)) return;
        const int sel = ChosenItem(c);
        block[o + at] = sel == 0 || sel == 1 ? static_cast<std::uint8_t>(sel) : rx4_2c::kNullState;
    };
    const auto occupancy = [&](const ui::CComboBox& c, std::size_t at) {
        if (m_seen.Contains(c)) block[o + at] = codec::LowByte(ChosenItem(c));
    };
    value(row.enableValue, action::kEnableValue);
    value(row.disableValue, action::kDisableValue);
    state(row.enableState, action::kEnableState);
    state(row.disableState, action::kDisableState);
    occupancy(row.enableOccupancy, action::kEnableOccupancy);
    occupancy(row.disableOccupancy, action::kDisableOccupancy);
}

UI_IMPLEMENT_DYNCREATE(CPage6PropPage, CActionPage);
// The page's own map holds just the entries that do nothing; Read, Write and user input are found
// in CActionPage's map, to which it chains. The two pages below are built alike and differ in
// template, rows and ID list.
const ui::MessageMap CPage6PropPage::kMessageMap{&CActionPage::kMessageMap, kInputNothing};
CPage6PropPage::CPage6PropPage() : CActionPage(IDD_PROPPAGE6, kInputRows) {}

UI_IMPLEMENT_DYNCREATE(CPage7PropPage, CActionPage);
const ui::MessageMap CPage7PropPage::kMessageMap{&CActionPage::kMessageMap, kCalendar1Nothing};
CPage7PropPage::CPage7PropPage() : CActionPage(IDD_PROPPAGE7, kCalendar1Rows) {}

UI_IMPLEMENT_DYNCREATE(CPage8PropPage, CActionPage);
const ui::MessageMap CPage8PropPage::kMessageMap{&CActionPage::kMessageMap, kCalendar2Nothing};
CPage8PropPage::CPage8PropPage() : CActionPage(IDD_PROPPAGE8, kCalendar2Rows) {}

}  // namespace rx4
