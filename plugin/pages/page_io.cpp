#include "pages/page_io.h"

#include <algorithm>
#include <cctype>

#include "codec/value_converter.h"

namespace rx4 {

double TextValue(const ui::CWnd& window) {
    return codec::Atof(window.GetWindowText());
}

namespace {
// text without the blanks at either end, in lower case.
std::string Folded(const std::string& text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    auto from = std::find_if_not(text.begin(), text.end(), blank);
    auto to = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(from), blank).base();
    std::string folded(from, to);
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}
}  // namespace

int ChosenItem(const ui::CComboBox& combo) {
    if (const int sel = combo.GetCurSel(); sel >= 0) return sel;
    const std::string typed = Folded(combo.GetWindowText());
    if (typed.empty()) return -1;
    for (int i = 0; i < combo.GetCount(); ++i) {
        if (Folded(combo.GetLBText(i)) == typed) return i;
    }
    return -1;
}

void ShowNodeTime(const ui::CWnd& page, ui::CWnd& timeField, ui::CWnd& dateField) {
    namespace dt = rx4_2c::date_time;
    const codec::ValueConverter vc;
    NvValue b;
    if (!ReadNv(page, nv::kNodeClock, b)) return;
    // Kept as a number for the padding test: hour 9 and minute 5 give "9:05", with the hour
    // unpadded.
    const int minute = vc.DecodeSignedByte(b[dt::kMinute]);
    const std::string date = Format("%.0f", vc.DecodeSignedByte(b[dt::kDay])) + "/" +
                             Format("%.0f", vc.DecodeSignedByte(b[dt::kMonth])) + "-" +
                             Format("%.0f", vc.JoinBytes(b[dt::kYear], b[dt::kYear + 1]));
    const std::string time = Format("%.0f", vc.DecodeSignedByte(b[dt::kHour])) + ":" +
                             (minute < 10 ? "0" : "") + Format("%.0f", minute);
    timeField.SetWindowText(time);
    dateField.SetWindowText(date);
}

}  // namespace rx4
