#include "clock/pcclock.h"

#include <cstdio>

namespace pcclock {

namespace {
Source& CurrentSource() {
    static Source source;
    return source;
}

std::tm Now() {
    if (const Source& s = CurrentSource()) return s();
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// Two digits of a field that is always 0..99 after the modulo.
int TwoDigits(int v) { return ((v % 100) + 100) % 100; }
}  // namespace

void SetSource(Source source) { CurrentSource() = std::move(source); }

char* _strdate(char* buffer) {
    const std::tm t = Now();
    std::snprintf(buffer, 9, "%02d/%02d/%02d", TwoDigits(t.tm_mon + 1), TwoDigits(t.tm_mday),
                  TwoDigits(t.tm_year + 1900));
    return buffer;
}

char* _strtime(char* buffer) {
    const std::tm t = Now();
    std::snprintf(buffer, 9, "%02d:%02d:%02d", TwoDigits(t.tm_hour), TwoDigits(t.tm_min), TwoDigits(t.tm_sec));
    return buffer;
}

}  // namespace pcclock
