/*
 * Turns window text into a number and prints the node's clock record as two texts, which both the
 * calendar tabs and the time tab use to show it.
 */
#include "pages/page_io.h"

#include "codec/value_converter.h"

namespace rx4 {

double TextValue(const ui::CWnd& window) {
    return codec::Atof(window.GetWindowText());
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
