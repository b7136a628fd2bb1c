#pragma once
// User input as a Display delivers it, on the UI thread. Each call returns an empty string when the
// input was taken and otherwise says why not (no such window, wrong kind, hidden, disabled, read-only,
// behind a modal window); refused input changes nothing.
#include <string>

#include "ui/types.h"

namespace ui::input {

// Text typed into an edit box, or into a combo box's edit field (which clears its selection).
std::string TypeText(HWND hwnd, const std::string& text);
// An item chosen in a combo box; -1 chooses none.
std::string SelectItem(HWND hwnd, int index);
// A click on a push button or an option button.
std::string Click(HWND hwnd);
// A tab of a property sheet chosen.
std::string SelectTab(HWND sheet, int index);
// A dialog or property sheet closed by its window frame.
std::string Close(HWND hwnd);
// A message box answered.
std::string AnswerBox(int boxId, int result);

}  // namespace ui::input
