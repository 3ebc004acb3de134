#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kovrel {

// Why a JSON value could not be read as the record wanted; only ever logged.
struct DecodeError {
    std::string description;
};

// A value or the reason there is none. Failures cross module boundaries as values, never as exceptions.
template <class T, class E = DecodeError>
class Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const E& error() const { return std::get<1>(state_); }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

private:
    std::variant<T, E> state_;
};

}  // namespace kovrel

// Declares `name` as the value held by `expression` (an Expected), or returns the expression's error from
// the enclosing function. For the long ladders of reads where each step needs the one before.
#define KOVREL_TRY(name, expression)                                 \
    auto name##Expected_ = (expression);                             \
    if (!name##Expected_) return name##Expected_.error();            \
    auto name = std::move(name##Expected_).value()
