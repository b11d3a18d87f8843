/*
 * Reads JSON text into one flat array of small nodes and offers cheap read-only views over it. The
 * grammar calls the builder for each value it finds; finished values wait on a stack, and closing
 * a container moves its children to the tree as one adjacent run. The root goes in last, once the
 * whole text has been accepted. Strings without escapes point straight into the parsed text and
 * decoded ones into blocks owned by the tree, so both the text and the tree must outlive the
 * views.
 */
#include "pelorin/core/JsonTree.h"

#include "pelorin/core/JsonGrammar.h"
#include "pelorin/core/NumberText.h"

#include <cstring>

namespace pelorin {

struct JsonValue::Node {
    std::uint8_t kind = Var::kindNull;
    // A string's length in bytes, or a container's element or member count.
    std::size_t size = 0;
    // The kind decides which member is live, so it must be checked before a read. Arrays and
    // objects use the index, strings the pointer, and null none of them.
    union {
        bool boolean;
        std::int64_t integer;
        double number;
        const char* text;
        // Index of the first child in the tree's nodes; an object's children are key, value pairs.
        std::size_t first;
    };

    Node() : integer(0) {}
};

namespace {

using Node = JsonValue::Node;

// Decoded strings are packed into blocks of this size; a longer one gets a block of its own.
constexpr std::size_t kBlockSize = 64 * 1024;

// One shared null that belongs to no tree, so a view always has a node to point at and its methods
// need no null check.
const Node& nullNode()
{
    static const Node null;
    return null;
}

std::string_view nodeText(const Node& node)
{
    return node.kind == Var::kindString ? std::string_view(node.text, node.size) : std::string_view();
}

// Reads the text without checking the kind, so it may be given only key nodes, which are always
// strings.
bool keyIs(const Node& key, std::string_view name) { return json::sameKey(std::string_view(key.text, key.size), name); }

} // namespace

// Values are pushed on a stack as they are read, and a container, once closed, moves its children from
// the stack to the tree's nodes in one piece.
class JsonTreeBuilder {
public:
    JsonTreeBuilder(std::string_view text, JsonTree& tree) : tree_(tree)
    {
        // Every value takes at least one byte of text; most take several.
        tree_.nodes_.reserve(text.size() / 8 + 1);
    }

    // Must run after the grammar on either outcome. On success the stack holds exactly one value,
    // the root, and it becomes the last node; on failure the partial nodes are dropped, which
    // makes the root read as null.
    void finish(bool ok, const std::string& error)
    {
        if (!ok) {
            tree_.nodes_.clear();
            tree_.blocks_.clear();
            tree_.error_ = error;
            return;
        }
        tree_.nodes_.push_back(stack_.back());
    }

    void null() { push(Var::kindNull); }
    void boolean(bool value) { push(Var::kindBool).boolean = value; }
    void integer(std::int64_t value) { push(Var::kindInt).integer = value; }
    void number(double value) { push(Var::kindDouble).number = value; }
    void string(std::string_view text, bool decoded)
    {
        Node& node = push(Var::kindString);
        // Decoded text lies in the grammar's scratch, which the next string with an escape
        // overwrites, so it has to be copied; other text is only pointed at.
        node.text = decoded ? storeDecoded(text) : text.data();
        node.size = text.size();
    }
    void key(std::string_view text, bool decoded) { string(text, decoded); }

    std::size_t mark() const { return stack_.size(); }
    void closeArray(std::size_t start) { close(Var::kindArray, start, stack_.size() - start); }
    // Children alternate key and value, so {"a":1,"b":2,"a":3} leaves six nodes on the stack.
    // Merging keeps two members, a with 3 and then b with 2, and the stack is cut to four nodes
    // before closing.
    void closeObject(std::size_t start)
    {
        // The key views refer to characters outside the stack, so they stay valid while the merge
        // overwrites nodes.
        const std::size_t count = json::mergeRepeatedKeys(
            (stack_.size() - start) / 2, [&](std::size_t i) { return nodeText(stack_[start + 2 * i]); },
            [&](std::size_t from, std::size_t to) {
                stack_[start + 2 * to] = stack_[start + 2 * from];
                stack_[start + 2 * to + 1] = stack_[start + 2 * from + 1];
            },
            [&](std::size_t from, std::size_t to) { stack_[start + 2 * to + 1] = stack_[start + 2 * from + 1]; });
        stack_.resize(start + 2 * count);
        close(Var::kindObject, start, count);
    }

private:
    // The reference holds only until the next push, which may reallocate the stack.
    Node& push(std::uint8_t kind)
    {
        Node& node = stack_.emplace_back();
        node.kind = kind;
        return node;
    }

    const char* storeDecoded(std::string_view text)
    {
        if (text.empty())
            return "";
        // Texts over 16384 bytes go to their own block and leave the current one in use, so
        // starting a new shared block abandons less than a quarter of the old one.
        if (text.size() > kBlockSize / 4) {
            auto& block = tree_.blocks_.emplace_back(std::make_unique<char[]>(text.size()));
            std::memcpy(block.get(), text.data(), text.size());
            return block.get();
        }
        if (blockLeft_ < text.size()) {
            blockNext_ = tree_.blocks_.emplace_back(std::make_unique<char[]>(kBlockSize)).get();
            blockLeft_ = kBlockSize;
        }
        char* stored = blockNext_;
        std::memcpy(stored, text.data(), text.size());
        blockNext_ += text.size();
        blockLeft_ -= text.size();
        return stored;
    }

    // Replaces the container's children on the stack, from `start`, by the container itself.
    void close(std::uint8_t kind, std::size_t start, std::size_t count)
    {
        Node container;
        container.kind = kind;
        container.size = count;
        // Taken before the insertion, and an index rather than a pointer because the nodes may
        // move as they grow. For [1,[2,3]] the inner array closes first and puts 2 and 3 at 0 and
        // 1; the outer one then puts 1 and the inner array at 2 and 3, and the root ends up at 4.
        container.first = tree_.nodes_.size();
        tree_.nodes_.insert(tree_.nodes_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(start), stack_.end());
        stack_.resize(start);
        stack_.push_back(container);
    }

    JsonTree& tree_;
    std::vector<Node> stack_;
    char* blockNext_ = nullptr;
    std::size_t blockLeft_ = 0;
};

JsonValue::JsonValue() : nodes_(nullptr), node_(&nullNode()) {}

int JsonValue::kind() const { return node_->kind; }

std::size_t JsonValue::size() const
{
    return node_->kind == Var::kindArray || node_->kind == Var::kindObject ? node_->size : 0;
}

// Unchecked: the node must be a container. An object has twice as many children as its size.
const JsonValue::Node* JsonValue::child(std::size_t index) const { return nodes_ + node_->first + index; }

JsonValue JsonValue::at(std::size_t index) const
{
    if (node_->kind != Var::kindArray || index >= node_->size)
        return {};
    return {nodes_, child(index)};
}

// A linear scan over the keys at even positions. Repeated keys were merged while reading, so the
// first match is the only one.
std::optional<JsonValue> JsonValue::find(std::string_view key) const
{
    if (node_->kind != Var::kindObject)
        return std::nullopt;
    const Node* members = child(0);
    for (std::size_t i = 0; i < node_->size; ++i)
        if (keyIs(members[2 * i], key))
            return JsonValue(nodes_, members + 2 * i + 1);
    return std::nullopt;
}

// A missing key and a member whose value is null give the same result here; find tells them apart.
JsonValue JsonValue::get(std::string_view key) const { return find(key).value_or(JsonValue()); }

std::string_view JsonValue::keyAt(std::size_t index) const
{
    if (node_->kind != Var::kindObject || index >= node_->size)
        return {};
    return nodeText(*child(2 * index));
}

JsonValue JsonValue::valueAt(std::size_t index) const
{
    if (node_->kind != Var::kindObject || index >= node_->size)
        return {};
    return {nodes_, child(2 * index + 1)};
}

// An empty array is false, but an empty object is true.
bool JsonValue::toBool() const
{
    switch (node_->kind) {
    case Var::kindBool: return node_->boolean;
    case Var::kindInt: return node_->integer != 0;
    case Var::kindDouble: return node_->number != 0.0; // NaN compares unequal: true
    case Var::kindString: return Var::textToBool(text());
    case Var::kindArray: return node_->size != 0;
    case Var::kindObject: return true;
    default: return false;
    }
}

std::int64_t JsonValue::toInt() const
{
    switch (node_->kind) {
    case Var::kindBool: return node_->boolean ? 1 : 0;
    case Var::kindInt: return node_->integer;
    case Var::kindDouble: return Var::doubleToInt(node_->number);
    case Var::kindString: return Var::textToInt(text());
    default: return 0;
    }
}

double JsonValue::toDouble() const
{
    switch (node_->kind) {
    case Var::kindBool: return node_->boolean ? 1.0 : 0.0;
    case Var::kindInt: return static_cast<double>(node_->integer);
    case Var::kindDouble: return node_->number;
    case Var::kindString: return getDoubleValue(text());
    default: return 0.0;
    }
}

std::string JsonValue::toString() const
{
    switch (node_->kind) {
    case Var::kindBool:
    case Var::kindInt:
    case Var::kindDouble: return toVar().toString();
    case Var::kindString: return std::string(text());
    default: return {};
    }
}

std::string_view JsonValue::text() const { return nodeText(*node_); }

// Copies the whole subtree, so the result no longer depends on the tree or the text. It recurses
// once per nesting level, which the grammar's depth limit bounds.
Var JsonValue::toVar() const
{
    switch (node_->kind) {
    case Var::kindBool: return Var(node_->boolean);
    case Var::kindInt: return Var(node_->integer);
    case Var::kindDouble: return Var(node_->number);
    case Var::kindString: return Var(text());
    case Var::kindArray: {
        Var array = Var::array();
        Var::Array& elements = *array.getArray();
        elements.reserve(node_->size);
        for (std::size_t i = 0; i < node_->size; ++i)
            elements.push_back(JsonValue(nodes_, child(i)).toVar());
        return array;
    }
    case Var::kindObject: {
        Var object = Var::object();
        auto& members = object.getObject()->members;
        members.reserve(node_->size);
        // Keys are distinct already, so no member needs looking up.
        for (std::size_t i = 0; i < node_->size; ++i)
            members.emplace_back(std::string(keyAt(i)), valueAt(i).toVar());
        return object;
    }
    default: return {};
    }
}

JsonTree::JsonTree() = default;
JsonTree::JsonTree(JsonTree&&) noexcept = default;
JsonTree& JsonTree::operator=(JsonTree&&) noexcept = default;
JsonTree::~JsonTree() = default;

JsonTree JsonTree::parse(std::string_view text)
{
    JsonTree tree;
    JsonTreeBuilder builder(text, tree);
    json::Grammar grammar(text, builder);
    const bool ok = grammar.read();
    builder.finish(ok, grammar.error());
    return tree;
}

// The root is the last node because children are always stored before their container. There are
// no nodes after a failed parse, and the result is then null.
JsonValue JsonTree::root() const
{
    if (nodes_.empty())
        return {};
    return {nodes_.data(), &nodes_.back()};
}

} // namespace pelorin
