/*
 * Clock readings pass through one replaceable source, which Now asks and both string writers use.
 * RunFrom installs a source that counts on from a chosen time. Parsing and RunFrom handle local
 * fields as if they were UTC, so no time zone or daylight saving rule shifts them.
 */
#include "clock/pcclock.h"

#include <chrono>
#include <cstdio>

namespace pcclock {

namespace {
Source& CurrentSource() {
    static Source source;
    return source;
}

// Two digits of a field that is always 0..99 after the modulo.
int TwoDigits(int v) {
    // The second modulo brings negatives into range: -1 gives 99, while 2024 gives 24.
    return ((v % 100) + 100) % 100;
}
}  // namespace

std::tm Now() {
    if (const Source& s = CurrentSource()) return s();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

void SetSource(Source source) {
    CurrentSource() = std::move(source);
}

bool ParseDateTime(std::string_view text, std::tm& out) {
    if (text.size() != 19) return false;
    static constexpr char kForm[] = "dddd-dd-dd dd:dd:dd";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the form takes any digit; other characters must match exactly.
        if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) return false;
    }
    const auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    std::tm t{};
    t.tm_year = num(0, 4) - 1900;
    t.tm_mon = num(5, 2) - 1;
    t.tm_mday = num(8, 2);
    t.tm_hour = num(11, 2);
    t.tm_min = num(14, 2);
    t.tm_sec = num(17, 2);
    if (t.tm_year < 0 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 ||
        t.tm_sec > 59) {
        return false;
    }
    // A day past the end of its month comes back from the round trip as another date.
    std::tm check = t;
    // timegm normalizes its argument, hence the copy: 2023-02-30 becomes March 2, which the
    // comparison below rejects.
    const std::time_t s = timegm(&check);
    std::tm back{};
    gmtime_r(&s, &back);
    if (back.tm_mday != t.tm_mday || back.tm_mon != t.tm_mon) return false;
    // The round trip has also filled in the weekday and day of the year; on failure out stays
    // untouched.
    out = back;
    return true;
}

void RunFrom(const std::tm& start) {
    std::tm copy = start;
    const std::time_t base = timegm(&copy);
    // The steady clock keeps later changes to the system time from moving this clock.
    const auto began = std::chrono::steady_clock::now();
    SetSource([base, began] {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
        // Elapsed time is cut to whole seconds, so 1.9 s after the start adds 1.
        const std::time_t now = base + static_cast<std::time_t>(elapsed.count());
        std::tm t{};
        gmtime_r(&now, &t);
        return t;
    });
}

char* _strdate(char* buffer) {
    const std::tm t = Now();
    // Two digits per field make eight characters, which with the zero fill the nine bytes exactly.
    std::snprintf(buffer, 9, "%02d/%02d/%02d", TwoDigits(t.tm_mon + 1), TwoDigits(t.tm_mday),
                  TwoDigits(t.tm_year + 1900));
    return buffer;
}

char* _strtime(char* buffer) {
    const std::tm t = Now();
    std::snprintf(buffer, 9, "%02d:%02d:%02d", TwoDigits(t.tm_hour), TwoDigits(t.tm_min),
                  TwoDigits(t.tm_sec));
    return buffer;
}

}  // namespace pcclock
