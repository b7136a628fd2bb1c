/*
 * Holds the current display and a scripted one for unattended runs: the event loop calls Idle when
 * it has nothing to do, and each call runs the next step of the script.
 */
#include "ui/display.h"

#include "ui/loop.h"
#include "ui/msgbox.h"

namespace ui {

namespace {
Display* g_display = nullptr;
}

Display* GetDisplay() {
    return g_display;
}
void SetDisplay(Display* display) {
    g_display = display;
}

void ScriptedDisplay::MessageBoxShown(const MessageBoxRec& box) {
    boxes.push_back(box);
    const int id = box.id;
    // Posted, so that the answer comes after this call has returned; the id is copied because box
    // may be gone by then.
    Loop().Post([id] { AnswerMessageBox(id, IDOK); });
}

bool ScriptedDisplay::Idle() {
    if (script_.empty()) throw ScriptExhausted();
    auto step = std::move(script_.front());
    script_.pop_front();
    step();
    return true;
}

}  // namespace ui
