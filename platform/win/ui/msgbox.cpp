// Message boxes on Windows are the system's: modal to their owner until the user answers.
#include "winapi.h"
// The platform headers after the system's.
#include "ui/msgbox.h"
#include "ui/resources.h"

namespace ui {

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    return ::MessageBoxA(win::ToHwnd(owner), text.c_str(), caption.c_str(), type);
}

// As the framework does, the application's box is owned by the window the user is working in, which it
// keeps disabled until the box is answered.
int AfxMessageBox(const std::string& text, UINT type, UINT) {
    if ((type & MB_ICONMASK) == 0 && type == MB_OK) type |= MB_ICONEXCLAMATION;
    return MessageBox(win::FromHwnd(::GetActiveWindow()), text, AfxGetModuleState()->appTitle, type);
}

}  // namespace ui
