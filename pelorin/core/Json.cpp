#include "pelorin/core/Json.h"

#include "pelorin/core/JsonGrammar.h"

#include <deque>
#include <tuple>
#include <utility>
#include <vector>

namespace pelorin {

namespace {

// Builds the Var tree straight from the text: values wait on a stack until their container closes, and
// the container is then made at its final size and takes them over by moving.
class VarBuilder {
public:
    Var take() { return std::move(stack_.back().value); }

    void null() { push(); }
    void boolean(bool value) { push(value); }
    void integer(std::int64_t value) { push(value); }
    void number(double value) { push(value); }
    void string(std::string_view text, bool) { push(text); }
    // A key goes on the stack with the value that follows it; a decoded one is kept until the parse ends,
    // since the reader's scratch is reused for the next string.
    void key(std::string_view text, bool decoded)
    {
        pendingKey_ = decoded ? std::string_view(decodedKeys_.emplace_back(text)) : text;
    }

    // A container's own key waits for it to close, below its children's.
    std::size_t mark()
    {
        containerKeys_.push_back(std::exchange(pendingKey_, {}));
        return stack_.size();
    }

    void closeArray(std::size_t start)
    {
        Var array = Var::array();
        Var::Array& elements = *array.getArray();
        elements.reserve(stack_.size() - start);
        for (std::size_t i = start; i < stack_.size(); ++i)
            elements.push_back(std::move(stack_[i].value));
        replace(start, std::move(array));
    }

    void closeObject(std::size_t start)
    {
        const std::size_t count = json::mergeRepeatedKeys(
            stack_.size() - start, [&](std::size_t i) { return stack_[start + i].key; },
            [&](std::size_t from, std::size_t to) { stack_[start + to] = std::move(stack_[start + from]); },
            [&](std::size_t from, std::size_t to) {
                stack_[start + to].value = std::move(stack_[start + from].value);
            });
        Var object = Var::object();
        auto& members = object.getObject()->members;
        members.reserve(count);
        for (std::size_t i = start; i < start + count; ++i)
            members.emplace_back(std::piecewise_construct, std::forward_as_tuple(stack_[i].key),
                                 std::forward_as_tuple(std::move(stack_[i].value)));
        replace(start, std::move(object));
    }

private:
    struct Entry {
        Entry() = default;
        // The value is made in its place on the stack rather than moved there.
        template <typename... Value>
        explicit Entry(std::string_view k, Value&&... v) : key(k), value(std::forward<Value>(v)...)
        {
        }
        std::string_view key; // of a member; empty for an array element or the top value
        Var value;
    };

    template <typename... Value>
    void push(Value&&... value)
    {
        stack_.emplace_back(std::exchange(pendingKey_, {}), std::forward<Value>(value)...);
    }

    // Pops the children from `start` and pushes their container in their place.
    void replace(std::size_t start, Var&& container)
    {
        stack_.resize(start);
        stack_.emplace_back(containerKeys_.back(), std::move(container));
        containerKeys_.pop_back();
    }

    std::vector<Entry> stack_;
    std::string_view pendingKey_;
    std::vector<std::string_view> containerKeys_;
    std::deque<std::string> decodedKeys_;
};

} // namespace

JsonParseResult parseJson(std::string_view text)
{
    VarBuilder builder;
    json::Grammar grammar(text, builder);
    JsonParseResult result;
    if (!grammar.read()) {
        result.error = grammar.error();
        return result;
    }
    result.value = builder.take();
    result.ok = true;
    return result;
}

Var parseJsonOrNull(std::string_view text)
{
    JsonParseResult result = parseJson(text);
    return result.ok ? std::move(result.value) : Var();
}

} // namespace pelorin
