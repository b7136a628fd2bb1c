#pragma once
// Inside the window framework only: the one window model of the UI thread (every window's record, its
// children and its wrapper object, the timers and the stack of modal windows), shared by the model's
// functions and the CWnd members that keep it.
#include <map>
#include <memory>
#include <vector>

#include "ui/window.h"

namespace ui::model {

struct Entry {
    WindowRec rec;
    std::vector<HWND> children;
    std::unique_ptr<CWnd> wrapper;  // the object FromHandle gives for a window without a permanent one
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    Millis interval;
    Millis due;
};

struct Model {
    std::map<HWND, Entry> windows;
    HWND next = 0x100;
    std::vector<Timer> timers;
    std::vector<HWND> modal;
};

Model& M();

Entry* Find(HWND hwnd);

}  // namespace ui::model
