// Failures as values: a Result<T> holds either a T or an Error.
//
// No exception crosses a module boundary; operations that can fail return a
// Result carrying a short human-readable sentence (and, for operating-system
// failures, the error number).
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

struct Error {
    std::string message;
    int code = 0;  // errno for operating-system failures, 0 otherwise

    Error() = default;
    explicit Error(std::string text, int errnum = 0) : message(std::move(text)), code(errnum) {}

    friend bool operator==(const Error&, const Error&) = default;
};

// Shorthand for returning a failure: `return fail("unknown session");`
inline Error fail(std::string message, int code = 0) { return Error(std::move(message), code); }

template <typename T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cvref_t<T>, Error>, "Result<Error> is ambiguous");

public:
    Result(const T& value) : state_(std::in_place_index<0>, value) {}
    Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}
    template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                      !std::is_same_v<std::remove_cvref_t<U>, Error> &&
                                                      !std::is_same_v<std::remove_cvref_t<U>, Result>>>
    Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }
    // The failure's message, or an empty string on success; handy in tests.
    const std::string& message() const {
        static const std::string none;
        return ok() ? none : error().message;
    }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        assert(failed_);
        return error_;
    }
    const std::string& message() const { return error_.message; }

private:
    Error error_;
    bool failed_ = false;
};

// Propagates a failure out of the enclosing function returning a Result.
#define ORVANE_TRY(expr)                                                  \
    do {                                                                  \
        if (auto orvane_try_result_ = (expr); !orvane_try_result_.ok()) { \
            return orvane_try_result_.error();                            \
        }                                                                 \
    } while (0)
