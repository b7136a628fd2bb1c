#pragma once
// A Display is told of every window created, changed and destroyed, shows message boxes, and is where
// user input comes from. The web view is one Display; tests use the ScriptedDisplay.
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/types.h"

namespace ui {

struct WindowRec;

struct MessageBoxRec {
    int id = 0;
    HWND owner = 0;
    std::string text;
    std::string caption;
    UINT type = MB_OK;
};

class Display {
  public:
    virtual ~Display() = default;
    virtual void WindowCreated(const WindowRec& window) = 0;
    virtual void WindowChanged(const WindowRec& window) = 0;
    virtual void WindowDestroyed(HWND hwnd) = 0;
    // The box waits until AnswerMessageBox(box.id, ...) is called on the UI thread.
    virtual void MessageBoxShown(const MessageBoxRec& box) = 0;
    virtual void MessageBoxClosed(int id) = 0;
    // Called when the loop has nothing else to do; returns true when it delivered some input.
    virtual bool Idle() { return false; }
};

Display* GetDisplay();
void SetDisplay(Display* display);

// For tests: records message boxes and answers each with OK, and feeds scripted input, one step each
// time the loop is idle. A loop that waits for input after the script has run out is a test error.
class ScriptedDisplay : public Display {
  public:
    void Then(std::function<void()> step) { script_.push_back(std::move(step)); }

    void WindowCreated(const WindowRec&) override { ++created; }
    void WindowChanged(const WindowRec&) override { ++changed; }
    void WindowDestroyed(HWND) override { ++destroyed; }
    void MessageBoxShown(const MessageBoxRec& box) override;
    void MessageBoxClosed(int) override {}
    bool Idle() override;

    std::vector<MessageBoxRec> boxes;
    int created = 0, changed = 0, destroyed = 0;

  private:
    std::deque<std::function<void()>> script_;
};

class ScriptExhausted : public std::logic_error {
  public:
    ScriptExhausted() : std::logic_error("the loop waits for input but the script has run out") {}
};

}  // namespace ui
