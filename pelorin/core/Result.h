#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace pelorin {

// Either a value or an error text. Opening operations return one instead of throwing; the receiver tests
// it, then moves the value out or reads the text. A failure always carries a message.
template <typename T>
class Result {
public:
    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(std::string error)
    {
        Result r;
        r.error_ = error.empty() ? std::string("error") : std::move(error);
        return r;
    }

    // Takes over a result of a convertible kind (a derived reader as its base, for one).
    template <typename U>
        requires std::is_convertible_v<U&&, T>
    Result(Result<U>&& other)
    {
        if (other.ok())
            value_.emplace(other.take());
        else
            error_ = other.error();
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    // Moves the value out; the result is left holding an empty value.
    T take() { return std::move(*value_); }

    const std::string& error() const { return error_; }

private:
    Result() = default;
    explicit Result(T value) : value_(std::move(value)) {}

    std::optional<T> value_;
    std::string error_;
};

} // namespace pelorin
