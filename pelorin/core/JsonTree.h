#pragma once

#include "pelorin/core/Var.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

class JsonTree;

// One value of a JsonTree, read-only. Copies are cheap; a value stays valid while its tree lives, and,
// since unescaped strings point into it, while the text the tree was read from lives.
//
// Accessors mirror Var's: a missing member or element reads as null, and the conversions give what
// Var's give for the same value.
class JsonValue {
public:
    // The tree's storage; opaque outside the tree.
    struct Node;

    JsonValue();

    // A Var::Kind number; never kindBytes.
    int kind() const;
    bool isNull() const { return kind() == Var::kindNull; }
    bool isArray() const { return kind() == Var::kindArray; }
    bool isObject() const { return kind() == Var::kindObject; }
    bool isString() const { return kind() == Var::kindString; }

    // Elements of an array or members of an object; 0 for every other kind.
    std::size_t size() const;
    // The element at `index`; null when not an array or out of range.
    JsonValue at(std::size_t index) const;
    // The member with that key; null when absent or not an object.
    JsonValue get(std::string_view key) const;
    // The member with that key, absent when there is none (a member present as null is found).
    std::optional<JsonValue> find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key).has_value(); }
    // Object members by position, in the order of the text; empty/null past the end.
    std::string_view keyAt(std::size_t index) const;
    JsonValue valueAt(std::size_t index) const;

    bool toBool() const;
    std::int64_t toInt() const;
    double toDouble() const;
    std::string toString() const;
    // A string's text without copying it; empty for every other kind.
    std::string_view text() const;

    // The same value as a Var tree.
    Var toVar() const;

private:
    friend class JsonTree;

    JsonValue(const Node* nodes, const Node* node) : nodes_(nodes), node_(node) {}
    const Node* child(std::size_t index) const;

    const Node* nodes_;
    const Node* node_;
};

// A JSON text read into one flat block of nodes: no allocation per value, and freed at once. The
// grammar, its leniencies, its nesting limit and its error texts are parseJson's. Objects with a
// repeated key keep the key's first position and its last value, as Var does.
class JsonTree {
public:
    static JsonTree parse(std::string_view text);

    JsonTree(JsonTree&&) noexcept;
    JsonTree& operator=(JsonTree&&) noexcept;
    ~JsonTree();

    // The whole text was one valid value.
    bool ok() const { return error_.empty(); }
    // The first fault, ending "(line L, column C)"; empty on success.
    const std::string& error() const { return error_; }
    // Null on failure.
    JsonValue root() const;

private:
    JsonTree();
    friend class JsonTreeBuilder;

    std::vector<JsonValue::Node> nodes_;
    // Strings that had escapes, decoded; a block never moves once allocated.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::string error_;
};

} // namespace pelorin
