#pragma once
// Message boxes: modal, shown by the Display, answered by the user. The call runs a nested loop until
// the box is answered and returns the answer (IDOK for an OK box).
#include <string>
#include <vector>

#include "ui/display.h"
#include "ui/types.h"

namespace ui {

// Text and caption in the ANSI code page (ui/ansi.h); the Display gets them in UTF-8.
int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type);

// The application message box: the caption is the current module's application title (ANSI, like the
// text), and an OK box
// without an icon gets the exclamation icon.
int AfxMessageBox(const std::string& text, UINT type = MB_OK, UINT helpId = 0);

// Answers a waiting box; false when no box with that ID waits.
bool AnswerMessageBox(int id, int result);

// The boxes waiting for an answer, oldest first.
std::vector<MessageBoxRec> PendingMessageBoxes();

}  // namespace ui
