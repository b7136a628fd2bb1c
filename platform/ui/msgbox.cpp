/*
 * Shows a modal box by entering it in a table, telling the Display and running a nested loop until
 * AnswerMessageBox marks the entry as answered. The answer travels through the table, so the
 * waiting call and the answering one share nothing but the box's id.
 */
#include "ui/msgbox.h"

#include <algorithm>
#include <map>

#include "ui/ansi.h"
#include "ui/loop.h"
#include "ui/resources.h"

namespace ui {

namespace {
struct Pending {
    MessageBoxRec box;
    int answer = 0;
    bool answered = false;
};
std::map<int, Pending>& Boxes() {
    static std::map<int, Pending> boxes;
    return boxes;
}
int g_nextBox = 1;
}  // namespace

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    Display* display = GetDisplay();
    if (display == nullptr) return IDOK;  // nobody to ask: an OK box needs no answer
    const int id = g_nextBox++;
    Pending& p = Boxes()[id];
    p.box = MessageBoxRec{id, owner, AnsiToUtf8(text), AnsiToUtf8(caption), type};
    // The entry stands before the Display hears of the box, so an answer given inside this call
    // already finds it.
    display->MessageBoxShown(p.box);
    Loop().RunUntil([id] { return Boxes().at(id).answered; });
    // The loop also returns on Quit, with the box still unanswered; that counts as IDCANCEL.
    const int answer = Boxes().at(id).answered ? Boxes().at(id).answer : IDCANCEL;
    Boxes().erase(id);
    display->MessageBoxClosed(id);
    return answer;
}

int AfxMessageBox(const std::string& text, UINT type, UINT) {
    if ((type & MB_ICONMASK) == 0 && type == MB_OK) type |= MB_ICONEXCLAMATION;
    return MessageBox(0, text, AfxGetModuleState()->appTitle, type);
}

bool AnswerMessageBox(int id, int result) {
    auto it = Boxes().find(id);
    // The first answer stands; a second one is refused while the entry waits to be erased.
    if (it == Boxes().end() || it->second.answered) return false;
    it->second.answered = true;
    it->second.answer = result;
    return true;
}

std::vector<MessageBoxRec> PendingMessageBoxes() {
    std::vector<MessageBoxRec> out;
    for (const auto& [id, p] : Boxes()) {
        if (!p.answered) out.push_back(p.box);
    }
    return out;
}

}  // namespace ui
