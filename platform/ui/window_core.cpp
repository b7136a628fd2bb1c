// What both backends' windows share: the message maps, the run-time classes of the window classes and
// the CWnd members that only route (commands, timers, message boxes) and do not talk to a windowing
// system. Each backend's window.cpp has the rest.
#include <algorithm>

#include "ui/msgbox.h"
#include "ui/window.h"

namespace ui {

// ---- message maps ------------------------------------------------------------------------------------

const CRuntimeClass CCmdTarget::kRuntimeClass{"CCmdTarget", &CObject::kRuntimeClass, nullptr};
const MessageMap CCmdTarget::kMessageMap{nullptr, {}};

std::optional<INT_PTR> CCmdTarget::Dispatch(UINT message, UINT code, int id, UINT_PTR param) {
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (const MsgMapEntry& e : map->entries) {
            if (e.message != message) continue;
            if (message == WM_COMMAND && (e.code != code || id < e.id || id > std::max(e.id, e.idLast)))
                continue;
            if (message == WM_OLEVERB && e.id != id) continue;
            return e.thunk(*this, param);
        }
    }
    return std::nullopt;
}

// ---- CWnd ----------------------------------------------------------------------------------------------

const CRuntimeClass CWnd::kRuntimeClass{"CWnd", &CCmdTarget::kRuntimeClass, nullptr};
const MessageMap CWnd::kMessageMap{&CCmdTarget::kMessageMap, {}};
const CRuntimeClass CEdit::kRuntimeClass{"CEdit", &CWnd::kRuntimeClass, nullptr};
const CRuntimeClass CComboBox::kRuntimeClass{"CComboBox", &CWnd::kRuntimeClass, nullptr};
const CRuntimeClass CButton::kRuntimeClass{"CButton", &CWnd::kRuntimeClass, nullptr};

std::string CWnd::GetWindowText() const {
    std::string text;
    GetWindowText(text);
    return text;
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, UINT type) {
    return ui::MessageBox(m_hWnd, text, caption, type);
}

BOOL CWnd::OnCommand(int id, UINT code) {
    return Dispatch(WM_COMMAND, code, id, static_cast<UINT_PTR>(id)) ? TRUE : FALSE;
}

void CWnd::OnTimer(UINT_PTR) {
    Default();
}

void CWnd::SendTimer(UINT_PTR id) {
    if (!Dispatch(WM_TIMER, 0, 0, id)) OnTimer(id);
}

}  // namespace ui
