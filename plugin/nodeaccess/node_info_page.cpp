#include "nodeaccess/node_info_page.h"

#include <cstring>

#include "nodeaccess/sheet.h"

namespace rx4 {

namespace {
// The node's name is text in the ANSI code page (Windows-1252 on the node's home platform, whose
// printable range is Latin-1 apart from 0x80..0x9F); the window model holds UTF-8.
std::string AnsiToUtf8(const char* bytes, std::size_t n) {
    static const char16_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const char32_t c = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}
}  // namespace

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
    // The name ends at the first zero byte, or fills all 50 bytes.
    m_nodeName.SetWindowText(AnsiToUtf8(name, strnlen(name, sizeof name)));
}

}  // namespace rx4
