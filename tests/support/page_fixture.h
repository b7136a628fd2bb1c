#pragma once
// A tab of the property sheet under test: the control is created through the module's class
// factory on a FakeSite, its Properties verb opens the sheet, the test body runs with the tab
// chosen, and "Exit" closes the sheet. Timers run on the fixture's TestClock.
#include <functional>
#include <string>
#include <vector>

#include "nodeaccess/sheet.h"
#include "support/control.h"
#include "support/fake_site.h"
#include "support/ui_fixture.h"
#include "ui/input.h"

class PageTest : public UiTest {
  protected:
    void TearDown() override {
        if (control_ != nullptr) control_->Release();
        UiTest::TearDown();
    }

    // Opens the sheet, chooses tab `tab`, runs body, then presses "Exit". The calls to the node made
    // from the choice of the tab on are in Calls().
    void OnTab(int tab, const std::function<void()>& body) {
        if (control_ == nullptr) control_ = CreateRx4Control(&site);
        ASSERT_NE(control_, nullptr);
        display.Then([this, tab, body] {
            const ui::HWND sheet = Find(ui::WindowKind::Sheet);
            site.events.clear();
            ASSERT_EQ(ui::input::SelectTab(sheet, tab), "");
            body();
            ASSERT_EQ(ui::input::Click(ui::FindChild(sheet, ui::IDOK)), "");
        });
        ASSERT_EQ(control_->DoVerb(com::OLEIVERB_PROPERTIES), com::S_OK);
    }

    // The page shown now.
    static ui::HWND Page() {
        const ui::HWND sheet = Find(ui::WindowKind::Sheet);
        for (ui::HWND h : ui::GetChildren(sheet)) {
            const ui::WindowRec* w = ui::GetWindow(h);
            if (w->kind == ui::WindowKind::Page && w->visible) return h;
        }
        return 0;
    }
    static ui::HWND Ctl(int id) { return ui::FindChild(Page(), id); }
    static const ui::WindowRec& W(int id) {
        const ui::WindowRec* w = ui::GetWindow(Ctl(id));
        if (w == nullptr) throw std::logic_error("no control " + std::to_string(id));
        return *w;
    }
    static std::string Text(int id) { return W(id).text; }
    static void Type(int id, const std::string& text) { ASSERT_EQ(ui::input::TypeText(Ctl(id), text), ""); }
    static void Click(int id) { ASSERT_EQ(ui::input::Click(Ctl(id)), ""); }
    static void Select(int id, int index) { ASSERT_EQ(ui::input::SelectItem(Ctl(id), index), ""); }

    // Lets time pass on the test clock and runs the timers that fall due.
    void Tick(int ms) {
        clock.Advance(ui::Millis(ms));
        while (ui::Loop().RunPending() > 0) {
        }
    }

    // The calls to the node since the last look.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        calls.swap(site.events);
        return calls;
    }

    FakeSite site{true, true};

  private:
    com::IOleObject* control_ = nullptr;
};
