#pragma once
// A test clock and a strict scripted Display for the duration of a test; windows left over are
// destroyed. Every message box must be expected: in order, with its text, caption and style. A box
// that comes unexpected, or differs from the one expected next, fails the test at once; a box that was
// expected and never came fails it at teardown. Expected boxes are answered OK.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "ui/display.h"
#include "ui/loop.h"
#include "ui/window.h"

class StrictDisplay : public ui::ScriptedDisplay {
  public:
    void Expect(std::string text, std::string caption, ui::UINT type) {
        expected_.push_back({0, 0, std::move(text), std::move(caption), type});
    }
    void MessageBoxShown(const ui::MessageBoxRec& box) override {
        if (expected_.empty()) {
            ADD_FAILURE() << "unexpected message box \"" << box.text << "\", caption \"" << box.caption
                          << "\", style 0x" << std::hex << box.type;
        } else {
            const ui::MessageBoxRec want = expected_.front();
            expected_.pop_front();
            EXPECT_EQ(box.text, want.text) << "message box text";
            EXPECT_EQ(box.caption, want.caption) << "caption of \"" << box.text << "\"";
            EXPECT_EQ(box.type, want.type) << "style of \"" << box.text << "\"";
        }
        ScriptedDisplay::MessageBoxShown(box);
    }
    // Fails the test for every expected box that has not come, and forgets them.
    void VerifyAllCame() {
        for (const ui::MessageBoxRec& box : expected_) {
            ADD_FAILURE() << "expected message box \"" << box.text << "\" (caption \"" << box.caption
                          << "\") never came";
        }
        expected_.clear();
    }

  private:
    std::deque<ui::MessageBoxRec> expected_;
};

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::SetClock(&clock);
        ui::SetDisplay(&display);
    }
    void TearDown() override {
        for (ui::HWND h : ui::GetTopLevelWindows()) ui::DestroyWindowRec(h);
        ui::Loop().RunPending();
        if (auto* strict = dynamic_cast<StrictDisplay*>(ui::GetDisplay())) strict->VerifyAllCame();
        ui::SetDisplay(nullptr);
        ui::SetClock(nullptr);
    }
    // The next message box: its text, caption and style. It is answered OK.
    void ExpectMessageBox(std::string text, std::string caption, ui::UINT type) {
        auto* strict = dynamic_cast<StrictDisplay*>(ui::GetDisplay());
        ASSERT_NE(strict, nullptr) << "message boxes are expected on the test's own display";
        strict->Expect(std::move(text), std::move(caption), type);
    }
    // Lets ms pass step by step: every timer fires at each time it falls due, and what it posts runs
    // before the next step.
    void FastForward(int ms) { ui::FastForwardBy(clock, ui::Millis(ms)); }

    // The first window of the given kind, else 0.
    static ui::HWND Find(ui::WindowKind kind, ui::HWND parent = 0, int id = 0) {
        for (const ui::WindowRec* w : ui::AllWindows()) {
            if (w->kind == kind && (parent == 0 || w->parent == parent) && (id == 0 || w->id == id))
                return w->hwnd;
        }
        return 0;
    }

    ui::TestClock clock;
    StrictDisplay display;
};
