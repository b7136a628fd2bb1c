// Dialogs, property pages and the property sheet on Windows: a dialog is a real dialog box made from an
// in-memory template, the sheet is the system's property sheet with one page per template, and the
// framework's handlers are called from the real dialog procedures.
#include "winapi.h"
// The platform headers after the system's.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ui/ansi.h"
#include "ui/dialog.h"
#include "windows_internal.h"

namespace ui {

namespace detail {

// Finds the module whose image contains the address of the state, so the state must be a static
// object of that module and not one on the heap. The reference count is left alone, so the caller
// has nothing to free. The result is null if no module is found.
HINSTANCE ModuleInstance(const ModuleState* state) {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(state), &module);
    return module;
}

namespace {
// A handler that throws is a fault of the program: it must not unwind through the system's frames.
template <class F>
INT_PTR Guarded(F&& f) {
    // The normal path returns the value of the handler. Both catch blocks fall through to the
    // abort after printing, so no exception gets back to the system.
    try {
        return f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fatal: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "fatal: unknown exception in a window procedure\n");
    }
    std::abort();
}

// The return value of a dialog procedure says only whether it handled the message. The answer to a
// notification travels in this window slot, and the procedure must then return TRUE for the system
// to read it.
void SetResult(::HWND hwnd, LONG_PTR result) {
    ::SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
}

INT_PTR Notify(CPropertyPage& page, ::HWND hwnd, const NMHDR& n) {
    switch (n.code) {
        case PSN_SETACTIVE:
            // 0 accepts the activation, while -1 refuses it and makes the sheet move on to another
            // page.
            SetResult(hwnd, page.OnSetActive() ? 0 : -1);
            return TRUE;
        case PSN_KILLACTIVE:
            // FALSE lets the user leave the page. The page is not asked here; its chance to refuse
            // comes with PSN_APPLY.
            SetResult(hwnd, FALSE);
            return TRUE;
        case PSN_APPLY:
            // A refusal keeps the sheet open, so the user can correct the page.
            SetResult(hwnd, page.OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE);
            return TRUE;
        case PSN_RESET:
            page.OnReset();
            return TRUE;
        default:
            return FALSE;
    }
}
}  // namespace

// Serves plain dialogs and property pages alike. WM_INITDIALOG ties the framework object to the
// window, later messages find the object through the handle, and WM_NCDESTROY unties them.
INT_PTR CALLBACK DialogProc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return Guarded([&]() -> INT_PTR {
        const HWND self = win::FromHwnd(hwnd);
        if (message == WM_INITDIALOG) {
            const bool page = (::GetWindowLongA(hwnd, GWL_STYLE) & 0x40000000) != 0;  // WS_CHILD
            // The system passes a page the address of its PROPSHEETPAGEA, whose lParam holds the
            // page pointer that CPropertySheet::DoModal stored. A plain dialog gets its own
            // pointer directly. Each pointer must be cast back to the type it was stored as before
            // it is converted to CDialog.
            CDialog* dialog =
                page ? reinterpret_cast<CPropertyPage*>(reinterpret_cast<PROPSHEETPAGEA*>(lParam)->lParam)
                     : reinterpret_cast<CDialog*>(lParam);
            // Attached before anything else, so that the handlers below can use m_hWnd and
            // messages sent meanwhile find the object.
            dialog->Attach(self);
            ModuleStateGuard guard(dialog->m_pModuleState);
            // The combo boxes are filled before OnInitDialog, so that it can already work with
            // their entries.
            if (const DialogTemplate* t = FindDialogTemplate(dialog->m_pModuleState, dialog->m_nIDTemplate))
                FillComboBoxes(self, *t);
            return dialog->OnInitDialog();
        }
        auto* dialog = DynamicDowncast<CDialog>(CWnd::FromHandlePermanent(self));
        // The system sends some messages, WM_SETFONT for one, before WM_INITDIALOG. No object is
        // attached yet, so they get the default handling.
        if (dialog == nullptr) return FALSE;
        ModuleStateGuard guard(dialog->m_pModuleState);
        switch (message) {
            case 0x0111:  // WM_COMMAND
                // The low word is the control's id and the high word its notification code.
                return dialog->OnCommand(LOWORD(wParam), HIWORD(wParam));
            case 0x0113:  // WM_TIMER
                dialog->SendTimer(wParam);
                return TRUE;
            case WM_NOTIFY:
                if (auto* page = DynamicDowncast<CPropertyPage>(dialog))
                    return Notify(*page, hwnd, *reinterpret_cast<const NMHDR*>(lParam));
                return FALSE;
            // TRUE keeps the system's default handling away, which would turn the close into a
            // Cancel command.
            case WM_CLOSE:
                dialog->OnClose();
                return TRUE;
            // The parent gets this message before its children are destroyed, so their handles
            // still exist when they are detached.
            case WM_DESTROY:
                DetachDescendants(self);
                return FALSE;
            // This is the last message of the window. The object is detached first and not touched
            // after PostNcDestroy, as an override may delete it there.
            case WM_NCDESTROY:
                dialog->Detach();
                dialog->PostNcDestroy();
                return FALSE;
            default:
                return FALSE;
        }
    });
}

}  // namespace detail

// ---- CDialog -------------------------------------------------------------------------------------------

BOOL CDialog::CreateFromTemplate(HWND parent, WindowKind kind, int, int) {
    const DialogTemplate* t = FindDialogTemplate(m_pModuleState, m_nIDTemplate);
    // An object holds one window at a time, so a second creation fails while the first window
    // exists.
    if (t == nullptr || m_hWnd != 0) return FALSE;
    // A template in memory must start on a DWORD boundary, which a vector of DWORD ensures. The
    // system reads it during the creation call, so a local is enough.
    const std::vector<DWORD> memory = detail::BuildDialogTemplate(
        *t, kind == WindowKind::Page ? detail::TemplateUse::Page : detail::TemplateUse::Dialog);
    ::HWND h = ::CreateDialogIndirectParamA(
        detail::ModuleInstance(m_pModuleState), reinterpret_cast<const DLGTEMPLATE*>(memory.data()),
        win::ToHwnd(parent), &detail::DialogProc, reinterpret_cast<LPARAM>(this));
    return h != nullptr ? TRUE : FALSE;
}

INT_PTR CDialog::DoModal() {
    const DialogTemplate* t = FindDialogTemplate(m_pModuleState, m_nIDTemplate);
    if (t == nullptr || m_hWnd != 0) return -1;
    const std::vector<DWORD> memory = detail::BuildDialogTemplate(*t, detail::TemplateUse::Dialog);
    const HWND parent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : 0;
    // Runs the modal loop and returns once EndDialog has been called, with the value given there.
    // The -1 returned above for a missing template or an open window is also what the system
    // returns when it can't make the dialog.
    return ::DialogBoxIndirectParamA(detail::ModuleInstance(m_pModuleState),
                                     reinterpret_cast<const DLGTEMPLATE*>(memory.data()), win::ToHwnd(parent),
                                     &detail::DialogProc, reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int result) {
    ::EndDialog(win::ToHwnd(m_hWnd), result);
}

// ---- CPropertySheet ------------------------------------------------------------------------------------

void CPropertySheet::AddPage(CPropertyPage* page) {
    // Only the pointer is kept, so the page must live until DoModal has returned. The order of the
    // calls gives the page indexes, starting at 0.
    m_pages.push_back(page);
}

BOOL CPropertySheet::SetActivePage(int index) {
    if (GetPage(index) == nullptr) return FALSE;
    // Without a window the index is just noted, and DoModal opens the sheet on that page. With
    // one, the sheet itself is asked to switch.
    if (m_hWnd == 0) {
        m_nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    return ::SendMessageA(win::ToHwnd(m_hWnd), PSM_SETCURSEL, static_cast<WPARAM>(index), 0) ? TRUE : FALSE;
}

namespace {
// The sheet callback gets no pointer of the caller's for PSCB_INITIALIZED, so DoModal leaves the
// object here. Being per thread, it serves sheets opened on different threads independently.
thread_local CPropertySheet* t_opening = nullptr;
}

INT_PTR CPropertySheet::DoModal() {
    if (m_pages.empty() || m_hWnd != 0) return -1;
    ModuleState* module = m_pages.front()->m_pModuleState;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    ::InitCommonControlsEx(&icc);

    std::vector<std::vector<DWORD>> templates;
    std::vector<std::string> titles;
    std::vector<PROPSHEETPAGEA> pages;
    templates.reserve(m_pages.size());
    // The page structures below point into these strings. A short title is stored inside the
    // string object, so without the reserve a growing vector would move it and leave pszTitle
    // dangling.
    titles.reserve(m_pages.size());
    for (CPropertyPage* p : m_pages) {
        const DialogTemplate* t = FindDialogTemplate(p->m_pModuleState, p->m_nIDTemplate);
        // One page without a template makes the whole call fail before any window is made.
        if (t == nullptr) return -1;
        templates.push_back(detail::BuildDialogTemplate(*t, detail::TemplateUse::Page));
        titles.push_back(Utf8ToAnsi(p->GetTitle()));  // the string table is UTF-8, the A structures ANSI
        PROPSHEETPAGEA psp{};
        psp.dwSize = sizeof psp;
        // PSP_DLGINDIRECT makes the system take the template from pResource in memory and not from
        // the module's resources.
        psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
        psp.hInstance = detail::ModuleInstance(p->m_pModuleState);
        psp.pResource = reinterpret_cast<const DLGTEMPLATE*>(templates.back().data());
        psp.pszTitle = titles.back().c_str();
        psp.pfnDlgProc = &detail::DialogProc;
        psp.lParam = reinterpret_cast<LPARAM>(p);
        pages.push_back(psp);
    }

    // The sheet's window is the system's; the framework object is attached to it once the system has
    // initialised it (with the start page), and sees its commands and timers from then on.
    struct Hook {
        static LRESULT CALLBACK Proc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
            auto* sheet = DynamicDowncast<CPropertySheet>(CWnd::FromHandlePermanent(win::FromHwnd(hwnd)));
            // Read before the message is handled, because the WM_NCDESTROY branch removes the
            // property and still needs the old procedure afterwards.
            const auto previous = reinterpret_cast<WNDPROC>(::GetPropA(hwnd, "rx4.proc"));
            if (sheet != nullptr) {
                // A nonzero lParam means that the command comes from a control. If the framework
                // does not handle it, it goes on to the system's procedure, which serves the
                // sheet's own buttons.
                if (message == 0x0111 && lParam != 0 &&
                    sheet->CWnd::OnCommand(LOWORD(wParam), HIWORD(wParam)))
                    return 0;
                if (message == 0x0113) {
                    sheet->SendTimer(wParam);
                    return 0;
                }
                // The old procedure is put back and the object detached before the message is
                // passed on, so nothing of the framework is tied to the window when it ends.
                if (message == WM_NCDESTROY) {
                    ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
                    ::RemovePropA(hwnd, "rx4.proc");
                    sheet->Detach();
                    sheet->m_active = -1;
                    return ::CallWindowProcA(previous, hwnd, message, wParam, lParam);
                }
            }
            // The system's procedure goes first, so that the query below sees the page after the
            // switch. The handle is tested again there, because handling the message may have
            // destroyed the window and detached the sheet.
            const LRESULT result = ::CallWindowProcA(previous, hwnd, message, wParam, lParam);
            // The active page changes through the tab control's notification or the sheet's message.
            if (sheet != nullptr && sheet->m_hWnd != 0 &&
                (message == WM_NOTIFY || message == PSM_SETCURSEL)) {
                ::HWND current = reinterpret_cast<::HWND>(::SendMessageA(hwnd, PSM_GETCURRENTPAGEHWND, 0, 0));
                sheet->m_active = static_cast<int>(
                    ::SendMessageA(hwnd, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(current), 0));
            }
            return result;
        }
        static int CALLBACK Callback(::HWND hwnd, UINT message, LPARAM) {
            if (message != PSCB_INITIALIZED || t_opening == nullptr) return 0;
            CPropertySheet* sheet = t_opening;
            // Cleared before any handler runs, so a second sheet opened from OnInitDialog can use
            // the variable for itself.
            t_opening = nullptr;
            // The old procedure is stored as a window property before the new one is installed,
            // since Proc needs it from its first message on.
            sheet->Attach(win::FromHwnd(hwnd));
            ::SetPropA(hwnd, "rx4.proc", reinterpret_cast<HANDLE>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC)));
            ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc));
            ::HWND current = reinterpret_cast<::HWND>(::SendMessageA(hwnd, PSM_GETCURRENTPAGEHWND, 0, 0));
            // The page is asked for by window and turned into an index, so a sheet opened on its
            // third page has m_active = 2 before OnInitDialog runs.
            sheet->m_active =
                static_cast<int>(::SendMessageA(hwnd, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(current), 0));
            sheet->OnInitDialog();
            return 0;
        }
    };

    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    header.hwndParent = m_pParentWnd != nullptr ? win::ToHwnd(m_pParentWnd->m_hWnd) : nullptr;
    header.hInstance = detail::ModuleInstance(module);
    header.pszCaption = m_strCaption.c_str();
    header.nPages = static_cast<UINT>(pages.size());
    // A start page beyond the end falls back to the first: with 3 pages, 5 becomes 0.
    header.nStartPage = m_nStartPage < pages.size() ? m_nStartPage : 0;
    header.ppsp = pages.data();
    header.pfnCallback = &Hook::Callback;
    t_opening = this;
    const INT_PTR result = ::PropertySheetA(&header);
    // Needed when the sheet fails before the callback has run. The pointer would otherwise stay
    // behind for the next sheet of this thread.
    t_opening = nullptr;
    m_active = -1;
    // The system answers 1 for a sheet closed with OK, 0 for one cancelled and -1 when it failed.
    if (result < 0) return -1;
    return result > 0 ? IDOK : IDCANCEL;
}

BOOL CPropertySheet::OnInitDialog() {
    // The system has already created and shown the start page.
    return TRUE;
}

void CPropertySheet::EndDialog(int result) {
    // The button is pressed for the user, so the pages still get PSN_APPLY or PSN_RESET and a page
    // that refuses OK keeps the sheet open. Any result other than IDOK counts as Cancel.
    if (m_hWnd == 0) return;
    ::SendMessageA(win::ToHwnd(m_hWnd), PSM_PRESSBUTTON, result == IDOK ? PSBTN_OK : PSBTN_CANCEL, 0);
}

void CPropertySheet::Cancel() {
    EndDialog(IDCANCEL);
}

BOOL CPropertySheet::OnCommand(int id, UINT code) {
    return CWnd::OnCommand(id, code);
}

}  // namespace ui
