#include "pages/page_io.h"

#include "codec/value_converter.h"
#include "nodeaccess/sheet.h"

namespace rx4 {

double TextValue(const ui::CWnd& window) {
    return codec::Atof(window.GetWindowText());
}

bool ReadNv32(const ui::CWnd& page, std::int32_t index, NvBuffer& out) {
    return ReadNv(page, index, out.bytes, sizeof out.bytes) == 0;
}

void ShowNodeTime(const ui::CWnd& page, ui::CWnd& timeField, ui::CWnd& dateField) {
    constexpr std::int32_t kNodeClockNv = 13;  // year (2 bytes), month, day, hour, minute, second
    const codec::ValueConverter vc;
    NvBuffer b;
    if (!ReadNv32(page, kNodeClockNv, b)) return;
    const int minute = vc.DecodeSignedByte(b[5]);
    const std::string date = Format("%.0f", vc.DecodeSignedByte(b[3])) + "/" +
                             Format("%.0f", vc.DecodeSignedByte(b[2])) + "-" +
                             Format("%.0f", vc.JoinBytes(b[0], b[1]));
    const std::string time =
        Format("%.0f", vc.DecodeSignedByte(b[4])) + ":" + (minute < 10 ? "0" : "") + Format("%.0f", minute);
    timeField.SetWindowText(time);
    dateField.SetWindowText(date);
}

}  // namespace rx4
