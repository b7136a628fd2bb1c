#pragma once
// A test clock and a scripted Display for the duration of a test; windows left over are destroyed.
#include <gtest/gtest.h>

#include "ui/display.h"
#include "ui/loop.h"
#include "ui/window.h"

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::SetClock(&clock);
        ui::SetDisplay(&display);
    }
    void TearDown() override {
        for (ui::HWND h : ui::GetTopLevelWindows()) ui::DestroyWindowRec(h);
        ui::Loop().RunPending();
        ui::SetDisplay(nullptr);
        ui::SetClock(nullptr);
    }
    // The first window of the given kind, else 0.
    static ui::HWND Find(ui::WindowKind kind, ui::HWND parent = 0, int id = 0) {
        for (const ui::WindowRec* w : ui::AllWindows()) {
            if (w->kind == kind && (parent == 0 || w->parent == parent) && (id == 0 || w->id == id)) return w->hwnd;
        }
        return 0;
    }

    ui::TestClock clock;
    ui::ScriptedDisplay display;
};
