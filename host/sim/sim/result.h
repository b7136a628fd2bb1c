#pragma once
// The host's "result or reason": what a call that may fail answers. It holds the value, or the reason
// there is none, a text for people that names what failed and why ("the state file /d/state.db cannot
// be read: disk I/O error"). A failure is made with Fail:
//
//     sim::Result<Backup> Read(...) {
//         if (...) return sim::Fail("the node is offline");
//         return backup;
//     }
//     if (auto r = Read(...)) Use(*r); else Say(r.Reason());
#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace sim {

// The reason of a failed Result; converts to a Result of any type.
struct Fail {
    explicit Fail(std::string why) : reason(std::move(why)) {}
    std::string reason;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Fail failure) : reason_(std::move(failure.reason)) {}

    bool Ok() const { return value_.has_value(); }
    explicit operator bool() const { return Ok(); }
    T& operator*() {
        assert(Ok());
        return *value_;
    }
    const T& operator*() const {
        assert(Ok());
        return *value_;
    }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }
    // Why there is no value; "" when there is one.
    const std::string& Reason() const { return reason_; }

  private:
    std::optional<T> value_;
    std::string reason_;
};

// For a caller that still answers with an error text: the value, or T{} with the reason in error.
template <class T>
T Take(Result<T>&& result, std::string& error) {
    if (result) return std::move(*result);
    error = result.Reason();
    return T{};
}

}  // namespace sim
