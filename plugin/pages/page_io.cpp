#include "pages/page_io.h"

#include "codec/value_converter.h"
#include "nodeaccess/sheet.h"

namespace rx4 {

double TextValue(const ui::CWnd& window) { return codec::Atof(window.GetWindowText()); }

bool ReadNv32(const ui::CWnd& page, std::int32_t index, NvBuffer& out) {
    return ReadNv(page, index, out.bytes, sizeof out.bytes) == 0;
}

}  // namespace rx4
