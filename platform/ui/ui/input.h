#pragma once
// User input as a Display delivers it, on the UI thread. Each call returns an empty string when the
// input was taken and otherwise says why not (no such window, wrong kind, hidden, disabled, read-only,
// behind a modal window); refused input changes nothing.
#include <string>

#include "ui/types.h"

namespace ui::input {

// The user's input, as the system's controls take it. A drop-down combo box (an edit field over a list)
// follows the system's rules:
// - typing sets the edit text and sends CBN_EDITUPDATE, then CBN_EDITCHANGE; between the two the selection
//   becomes none while the list is closed, and the first item that begins with the text (in any case)
//   while it is dropped, so that typing an item's whole text into the closed box still selects nothing;
// - dropping the list sends CBN_DROPDOWN, then selects the first item that begins with the edit text, if
//   any, and shows that item's text; closing it sends CBN_SELENDOK (Enter) or CBN_SELENDCANCEL (Escape,
//   F4, Alt+Up), then CBN_CLOSEUP, and changes neither text nor selection;
// - Down and Up move the selection by one item, stopping at either end; without a selection they select
//   the first item that begins with the edit text, else the first item. In the dropped list they send
//   CBN_SELCHANGE, in the closed box CBN_SELENDOK then CBN_SELCHANGE (also at either end);
// - a click on an item of the list selects it and sends CBN_SELENDOK, CBN_CLOSEUP (the list closes) and
//   CBN_SELCHANGE, also for the item already selected.
// After a CBN_SELCHANGE the edit field shows the selected item's text: the parent, when it hears of the
// change, still reads the text from before.

// Text typed into an edit box, or into a combo box's edit field.
std::string TypeText(HWND hwnd, const std::string& text);
// A combo box's item clicked in its dropped list, or, with the list closed, chosen as Down or Up would
// choose it; -1 chooses none.
std::string SelectItem(HWND hwnd, int index);
// A combo box's list dropped down (F4, Alt+Down, its button) or closed up; accept is Enter's close.
std::string DropDown(HWND hwnd);
std::string CloseUp(HWND hwnd, bool accept);
// Down (step 1) or Up (step -1) in a combo box, its list closed or dropped.
std::string StepItem(HWND hwnd, int step);
// A click on a push button or an option button.
std::string Click(HWND hwnd);
// A tab of a property sheet chosen.
std::string SelectTab(HWND sheet, int index);
// A dialog or property sheet closed by its window frame.
std::string Close(HWND hwnd);
// A message box answered.
std::string AnswerBox(int boxId, int result);

}  // namespace ui::input
