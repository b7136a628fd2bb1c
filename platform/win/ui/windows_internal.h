#pragma once
// What the Windows backend's files share: in-memory dialog templates and the dialog procedure. Include
// after winapi.h.
#include <string>
#include <vector>

#include "ui/dialog.h"

namespace ui::detail {

// Where a template is used: a modal dialog of its own, or a page of a property sheet.
enum class TemplateUse { Dialog, Page };

// The system's DLGTEMPLATE for a template of the resource table, with its controls, in the template's
// dialog units and font; DWORD-aligned memory.
std::vector<DWORD> BuildDialogTemplate(const DialogTemplate& tmpl, TemplateUse use);

// Fills the combo boxes of a dialog's window with their initial items from its template.
void FillComboBoxes(HWND dialog, const DialogTemplate& tmpl);

// Detaches the framework objects of every descendant window of parent (its window is going away).
void DetachDescendants(HWND parent);

// The window procedure of the framework's dialogs and pages; lParam of WM_INITDIALOG is the CDialog, or
// for a page the PROPSHEETPAGE whose lParam is the CPropertyPage.
INT_PTR CALLBACK DialogProc(::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The module handle of a module state's file.
HINSTANCE ModuleInstance(const ModuleState* state);

}  // namespace ui::detail
