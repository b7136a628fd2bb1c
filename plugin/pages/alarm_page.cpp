#include "pages/alarm_page.h"

#include "codec/bitflag_converter.h"
#include "pages/page_io.h"
#include "resources/ids.h"

namespace rx4 {

namespace {
namespace ids = ctl::alarm;
using rx4_2c::alarm_flags::kFlags;  // B0..B6; B7 is not shown and is written back as read
constexpr std::size_t kBytes = rx4_2c::alarm_flags::kSize;

// The order in which the data exchange binds the buttons: byte, flag, and the one (true) or zero
// button of the flag's pair in ids::kFlagOptions.
struct Binding {
    std::size_t byte;
    std::size_t flag;
    bool one;
};
constexpr Binding kBindingOrder[] = {
    {1, 6, true},  {1, 6, false}, {0, 6, true},  {0, 6, false}, {1, 5, true},  {1, 5, false}, {1, 4, true},
    {1, 4, false}, {1, 3, true},  {1, 3, false}, {1, 2, true},  {1, 2, false}, {1, 1, true},  {1, 1, false},
    {1, 0, true},  {1, 0, false}, {0, 5, true},  {0, 5, false}, {0, 4, true},  {0, 4, false}, {0, 0, false},
    {0, 3, true},  {0, 3, false}, {0, 2, true},  {0, 2, false}, {0, 1, true},  {0, 1, false}, {0, 0, true},
};

constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CPage10PropPage::OnRead>(ids::kRead),
    ui::OnCommandEntry<&CPage10PropPage::OnWrite>(ids::kWrite),
    ui::OnCommandRangeEntry<&CPage10PropPage::OnOptionClicked>(ids::kFirstOption, ids::kLastOption),
};
}  // namespace

UI_IMPLEMENT_DYNCREATE(CPage10PropPage, ui::CPropertyPage);
const ui::MessageMap CPage10PropPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CPage10PropPage::CPage10PropPage() : CPropertyPage(IDD_PROPPAGE10, IDD_PROPPAGE10) {}

void CPage10PropPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    for (const Binding& b : kBindingOrder) {
        const ids::Pair& pair = ids::kFlagOptions[b.byte][b.flag];
        FlagButtons& buttons = m_flags[b.byte][b.flag];
        ui::DDX_Control(dx, b.one ? pair.one : pair.zero, b.one ? buttons.one : buttons.zero);
    }
}

ui::BOOL CPage10PropPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    OnRead();
    return ui::FALSE;
}

void CPage10PropPage::OnRead() {
    const codec::BitFlagConverter bf;
    NvValue b;
    if (!ReadNv(*this, nv::kAlarmFlags, b)) return;
    // After the reversal, bit number n (counted from the top) is flag Bn.
    for (std::size_t byte = 0; byte < kBytes; ++byte) {
        const int r = bf.ReverseBits(b[byte]);
        for (int n = 0; n < kFlags; ++n) {
            const bool set = bf.TestBit(r, n) == 1;
            FlagButtons& buttons = m_flags[byte][static_cast<std::size_t>(n)];
            buttons.one.SetCheck(set ? 1 : 0);
            buttons.zero.SetCheck(set ? 0 : 1);
        }
    }
}

void CPage10PropPage::OnWrite() {
    const codec::BitFlagConverter bf;
    UpdateNv(*this, nv::kAlarmFlags, static_cast<std::int32_t>(kBytes), [&](NvValue& b) {
        for (std::size_t byte = 0; byte < kBytes; ++byte) {
            int r = bf.ReverseBits(b[byte]);
            for (int n = 0; n < kFlags; ++n) {
                // A flag the user can see is written as shown; one whose buttons are both unchecked
                // (never read, never chosen) keeps the bit the node holds.
                const FlagButtons& buttons = m_flags[byte][static_cast<std::size_t>(n)];
                if (buttons.zero.GetCheck() == 1) {
                    r = bf.ClearBit(r, n);
                } else if (buttons.one.GetCheck() == 1) {
                    r = bf.SetBit(r, n);
                }
            }
            b[byte] = static_cast<std::uint8_t>(bf.ReverseBits(r));
        }
    });
    OnRead();
}

void CPage10PropPage::OnOptionClicked(ui::UINT id) {
    for (std::size_t byte = 0; byte < kBytes; ++byte) {
        for (std::size_t n = 0; n < static_cast<std::size_t>(kFlags); ++n) {
            const ids::Pair& pair = ids::kFlagOptions[byte][n];
            FlagButtons& buttons = m_flags[byte][n];
            if (static_cast<int>(id) == pair.one) {
                buttons.one.SetCheck(1);
                buttons.zero.SetCheck(0);
                return;
            }
            if (static_cast<int>(id) == pair.zero) {
                buttons.zero.SetCheck(1);
                buttons.one.SetCheck(0);
                return;
            }
        }
    }
}

}  // namespace rx4
