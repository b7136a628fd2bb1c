#include "pages/alarm_page.h"

#include <algorithm>

#include "codec/bitflag_converter.h"
#include "nodeaccess/sheet.h"
#include "pages/page_io.h"

namespace rx4 {

namespace {
constexpr std::int32_t kConfigNv = 12;  // nci03Config: byte 0 input 1 set, byte 1 input 1 unset
constexpr int kFlags = 7;               // B0..B6; B7 is not shown and is written back as read

// The buttons of flag Bn in byte 0 and in byte 1 of NV 12.
struct OptionPair {
    int set;    // stands for the flag being 1
    int clear;  // stands for the flag being 0
};
constexpr OptionPair kPairs[2][kFlags] = {
    {{317, 318}, {322, 321}, {325, 326}, {334, 333}, {338, 337}, {342, 341}, {346, 345}},
    {{319, 320}, {324, 323}, {327, 328}, {336, 335}, {340, 339}, {344, 343}, {348, 347}},
};

constexpr ui::MsgMapEntry kEntries[] = {
    ui::OnCommandEntry<&CPage10PropPage::OnRead>(203),
    ui::OnCommandEntry<&CPage10PropPage::OnWrite>(204),
    ui::OnCommandRangeEntry<&CPage10PropPage::OnOptionClicked>(317, 348),
};
}  // namespace

const ui::CRuntimeClass CPage10PropPage::kRuntimeClass{"CPage10PropPage", &ui::CPropertyPage::kRuntimeClass,
                                                       &ui::CreateObjectOf<CPage10PropPage>};
const ui::MessageMap CPage10PropPage::kMessageMap{&ui::CPropertyPage::kMessageMap, kEntries};

CPage10PropPage::CPage10PropPage() : CPropertyPage(209, 209) {}

void CPage10PropPage::DoDataExchange(ui::CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    for (std::size_t i = 0; i < kOptionIds.size(); ++i) ui::DDX_Control(dx, kOptionIds[i], m_options[i]);
}

ui::BOOL CPage10PropPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    OnRead();
    return ui::FALSE;
}

ui::CButton* CPage10PropPage::Option(int id) {
    const auto it = std::find(kOptionIds.begin(), kOptionIds.end(), id);
    return it == kOptionIds.end() ? nullptr : &m_options[static_cast<std::size_t>(it - kOptionIds.begin())];
}

void CPage10PropPage::OnRead() {
    const codec::BitFlagConverter bf;
    NvBuffer b;
    if (!ReadNv32(*this, kConfigNv, b)) return;
    // After the reversal, bit number n (counted from the top) is flag Bn.
    for (int byte = 0; byte < 2; ++byte) {
        const int r = bf.ReverseBits(b[byte]);
        for (int n = 0; n < kFlags; ++n) {
            const bool set = bf.TestBit(r, n) == 1;
            Option(kPairs[byte][n].set)->SetCheck(set ? 1 : 0);
            Option(kPairs[byte][n].clear)->SetCheck(set ? 0 : 1);
        }
    }
}

void CPage10PropPage::OnWrite() {
    const codec::BitFlagConverter bf;
    std::uint8_t b[31] = {};
    if (ReadNv(*this, kConfigNv, b, 31) == 0) {
        for (int byte = 0; byte < 2; ++byte) {
            int r = bf.ReverseBits(b[byte]);
            for (int n = 0; n < kFlags; ++n) {
                // A flag the user can see is written as shown; one whose buttons are both unchecked
                // (never read, never chosen) keeps the bit the node holds.
                if (Option(kPairs[byte][n].clear)->GetCheck() == 1) {
                    r = bf.ClearBit(r, n);
                } else if (Option(kPairs[byte][n].set)->GetCheck() == 1) {
                    r = bf.SetBit(r, n);
                }
            }
            b[byte] = static_cast<std::uint8_t>(bf.ReverseBits(r));
        }
        WriteNv(*this, kConfigNv, b, 2);
    }
    OnRead();
}

void CPage10PropPage::OnOptionClicked(ui::UINT id) {
    for (const auto& row : kPairs) {
        for (const OptionPair& pair : row) {
            if (pair.set != static_cast<int>(id) && pair.clear != static_cast<int>(id)) continue;
            Option(static_cast<int>(id))->SetCheck(1);
            Option(pair.set == static_cast<int>(id) ? pair.clear : pair.set)->SetCheck(0);
            return;
        }
    }
}

}  // namespace rx4
