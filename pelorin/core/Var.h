#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin {

// The framework's dynamic value: null, bool, 64-bit int, double, text, array, object or bytes.
//
// Arrays, objects and bytes are shared, not copied, between copies of a Var: a change through one copy is
// seen through every other. Accessors never throw; a missing member or element reads as null; a mutator
// applied to a value of the wrong kind does nothing. Objects keep insertion order and are searched linearly.
// A Var is not synchronised: a container must not change on one thread while another thread uses it.
class Var {
public:
    // The kind numbers are stable: code switches on them.
    enum Kind : int {
        kindNull = 0,
        kindBool = 1,
        kindInt = 2,
        kindDouble = 3,
        kindString = 4,
        kindArray = 5,
        kindObject = 6,
        kindBytes = 7,
    };

    using Array = std::vector<Var>;
    using Bytes = std::vector<std::uint8_t>;
    struct Object;

    Var() = default;
    Var(const Var&) = default;
    Var(Var&&) noexcept = default;
    Var& operator=(const Var&) = default;
    Var& operator=(Var&&) noexcept = default;
    ~Var()
    {
        if (kind() == kindArray || kind() == kindObject)
            releasing();
    }

    Var(bool value) : value_(value) {}
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    Var(T value) : value_(static_cast<std::int64_t>(value))
    {
    }
    Var(double value) : value_(value) {}
    Var(float value) : value_(static_cast<double>(value)) {}
    Var(const char* text) : value_(std::string(text ? text : "")) {}
    Var(std::string text) : value_(std::move(text)) {}
    Var(std::string_view text) : value_(std::string(text)) {}

    static Var array();
    static Var object();
    static Var fromBytes(Bytes bytes);
    // A new object, then Var::set for each pair in order: a repeated key keeps its first position and
    // takes its last value.
    static Var makeObject(std::initializer_list<std::pair<std::string_view, Var>> members);

    int kind() const { return static_cast<int>(value_.index()); }

    // The container when the value is of that kind and has one, else null.
    Array* getArray();
    const Array* getArray() const;
    Object* getObject();
    const Object* getObject() const;
    const Bytes* getBytes() const;
    const std::string* getString() const { return std::get_if<std::string>(&value_); }
    // Lets a caller move a text out of a tree it owns instead of copying it.
    std::string* getString() { return std::get_if<std::string>(&value_); }

    // The first member with that key; the shared null when absent or not an object.
    const Var& get(std::string_view key) const;
    bool has(std::string_view key) const;
    // A copy of the member's value when present (even a null one), else the fallback.
    Var getOr(std::string_view key, Var fallback) const;
    // A null value first becomes an object; other kinds are left unchanged.
    Var& set(std::string_view key, Var value);

    // The element at `index`; the shared null when not an array or out of range.
    const Var& at(std::size_t index) const;
    // A null value first becomes an array, which grows to index + 1 elements when needed. For any other
    // kind this is a per-thread scratch value, reset to null at every such call, so writes are lost.
    Var& operator[](std::size_t index);
    // A null value first becomes an array; other kinds are left unchanged.
    void append(Var value);
    // Elements of an array or members of an object; 0 for every other kind.
    std::size_t size() const;

    bool toBool() const;
    std::int64_t toInt() const;
    double toDouble() const;
    std::string toString() const;
    std::string toStdString() const { return toString(); }

    // The conversions of a text or double value, shared with the other readers of JSON values.
    static bool textToBool(std::string_view text);
    static std::int64_t textToInt(std::string_view text);
    // Truncation toward zero; NaN and values outside the 64-bit range give the most negative integer.
    static std::int64_t doubleToInt(double value);

    // Numbers compare numerically (1 == 1.0); otherwise kinds must match; objects ignore member order.
    bool operator==(const Var& other) const;

private:
    // Called as an array or object goes away: frees its elements ahead of their cache misses and paces the
    // allocator while large trees are freed.
    void releasing() const noexcept;

    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<Array>,
                                 std::shared_ptr<Object>, std::shared_ptr<Bytes>>;
    Storage value_;
};

struct Var::Object {
    std::vector<std::pair<std::string, Var>> members;

    // Replaces the value of the first member with that key in place, or appends a new member.
    void set(std::string_view key, Var value);
    const Var* find(std::string_view key) const;
    Var* find(std::string_view key);
};

} // namespace pelorin
