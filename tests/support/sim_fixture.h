#pragma once
// A simulated RX4_2c node on a clock that a test moves by hand, its PC clock starting at
// 2005-12-14 09:05:07.
#include <gtest/gtest.h>

#include <ctime>

#include "sim/sim_node.h"

inline std::tm At(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

struct SimFixture : ::testing::Test {
    sim::Millis now{0};
    sim::SimNode node{"RX4 Room 101", [this] { return now; }, At(2005, 12, 14, 9, 5, 7)};
};
