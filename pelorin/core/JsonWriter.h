#pragma once

#include "pelorin/core/Json.h"
#include "pelorin/core/Var.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin {

// Writes JSON text straight from calls, with no Var tree in between; the text is byte for byte what
// toJson gives for the same tree and options (sortKeys aside: members go out in call order).
//
// Inside an object every value is preceded by key(); inside an array, and at the top level, values
// follow one another. Calls out of that order are a programming fault: they are not checked.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out, const JsonOptions& options = {});

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    void key(std::string_view name);

    void null();
    void value(bool v);
    void value(std::int64_t v);
    void value(std::int32_t v) { value(static_cast<std::int64_t>(v)); }
    void value(std::uint32_t v) { value(static_cast<std::int64_t>(v)); }
    void value(double v);
    void value(std::string_view text);
    // A null pointer writes "", as a Var made from one holds.
    void value(const char* text) { value(text ? std::string_view(text) : std::string_view()); }
    void value(const std::string& text) { value(std::string_view(text)); }
    // A whole tree, laid out at the current level.
    void value(const Var& v);

    // Compact output only: `json` is the text this writer would give the object `tree`, so wherever that
    // object appears the text is copied instead of written again. The tree must not change while known.
    void reuse(const Var& tree, std::string_view json);

    // key(name) and then value(v).
    template <typename T>
    JsonWriter& member(std::string_view name, const T& v)
    {
        key(name);
        value(v);
        return *this;
    }

private:
    void beforeValue();
    void enter();
    void leave();
    void newLine(int level);
    int level() const { return static_cast<int>(outer_.size()); } // containers open
    void writeString(std::string_view s);

    std::string& out_;
    JsonOptions options_;
    // For each container around the current one: whether it held anything yet.
    std::vector<bool> outer_;
    bool holdsAny_ = false; // the current container has an element or a member
    bool afterKey_ = false;
    std::vector<std::pair<const Var::Object*, std::string_view>> known_;
};

} // namespace pelorin
