/*
 * Carries a page's node reads and writes to the host. Each call looks up the sheet again from the
 * page's parent window and uses the reader or writer the sheet holds, so pages keep no interface
 * pointers themselves. UpdateNv builds a read-patch-write on the same two calls.
 */
#include "nodeaccess/node_io.h"

#include "nodeaccess/sheet.h"

namespace rx4 {

namespace {
CSheet* SheetOf(const ui::CWnd& page) {
    return ui::DynamicDowncast<CSheet>(page.GetParent());
}
// The read that precedes a write of the same record asks for one byte less than a plain read.
constexpr std::int32_t kReadBeforeWrite = NvValue::kCapacity - 1;
}  // namespace

std::int32_t ReadNv(const ui::CWnd& page, std::int32_t index, std::uint8_t* buffer, std::int32_t maxLen) {
    CSheet* sheet = SheetOf(page);
    if (sheet == nullptr || sheet->m_pNvReader == nullptr) return kNoInterface;
    // The host's result passes through unchanged, with 0 as success; kNoInterface is nonzero, so
    // callers need only one test.
    return sheet->m_pNvReader->ReadNv(index, buffer, maxLen);
}

std::int32_t GetNodeName(const ui::CWnd& page, char* buffer, std::int32_t len) {
    CSheet* sheet = SheetOf(page);
    if (sheet == nullptr || sheet->m_pNvReader == nullptr) return kNoInterface;
    return sheet->m_pNvReader->GetNodeName(buffer, len);
}

void WriteNv(const ui::CWnd& page, std::int32_t index, const std::uint8_t* data, std::int32_t len) {
    CSheet* sheet = SheetOf(page);
    if (sheet == nullptr || sheet->m_pNvWriter == nullptr) return;
    sheet->m_pNvWriter->WriteNv(index, data, len);
}

bool ReadNv(const ui::CWnd& page, std::int32_t index, NvValue& out) {
    return ReadNv(page, index, out.bytes, NvValue::kCapacity) == 0;
}

bool UpdateNv(const ui::CWnd& page, std::int32_t index, std::int32_t len,
              const std::function<void(NvValue&)>& patch) {
    // The buffer starts as zeros, so a byte the read does not fill goes to patch as 0. len must
    // not exceed these 32 bytes.
    NvValue value;
    if (ReadNv(page, index, value.bytes, kReadBeforeWrite) != 0) return false;
    patch(value);
    WriteNv(page, index, value.bytes, len);
    return true;
}

}  // namespace rx4
