#include "pelorin/core/Var.h"

#include "pelorin/core/FreePacing.h"
#include "pelorin/core/NumberText.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/core/Base64.h"

#include <atomic>
#include <charconv>
#include <limits>
#include <memory>

namespace pelorin {

namespace {

const Var& sharedNull()
{
    static const Var null;
    return null;
}

// Writes through Var::operator[] on a value that cannot hold elements land here and are lost. One per
// thread, so that threads indexing their own values never touch the same object.
Var& scratchValue()
{
    thread_local Var scratch;
    scratch = Var();
    return scratch;
}

// ThreadSanitizer does not follow fences, so its builds leave a container's elements to the container's own
// destruction.
#if defined(__SANITIZE_THREAD__)
constexpr bool kFreeInPlace = false;
#else
constexpr bool kFreeInPlace = true;
#endif

// How many elements ahead of the one being freed their blocks are asked for; their own elements are asked
// for at half that distance, once the block saying where those lie has arrived.
constexpr std::size_t kFreeAhead = 8;

// What a std::string holds without a block of its own.
constexpr std::size_t kInlineText = 15;

// Asks for the cache lines that freeing `value` touches first: a long text's block (the allocator's word
// before it), or a container's shared block (the counts, just before the container, and the container's
// element pointers). Addresses only: a prefetch never faults.
inline void prefetchHeld(const Var& value) noexcept
{
    if (const std::string* text = value.getString()) {
        if (text->capacity() > kInlineText)
            __builtin_prefetch(text->data() - sizeof(std::size_t), 1);
        return;
    }
    const void* shared = value.getArray() ? static_cast<const void*>(value.getArray())
                                          : static_cast<const void*>(value.getObject());
    if (shared) {
        __builtin_prefetch(static_cast<const char*>(shared) - 3 * sizeof(void*), 1);
        __builtin_prefetch(static_cast<const char*>(shared) + 2 * sizeof(void*), 1);
    }
}

inline void prefetchElements(const Var& value) noexcept
{
    const void* first = nullptr;
    if (const Var::Array* array = value.getArray())
        first = array->data();
    else if (const Var::Object* object = value.getObject())
        first = object->members.data();
    if (first) {
        __builtin_prefetch(static_cast<const char*>(first) - sizeof(std::size_t), 1);
        __builtin_prefetch(static_cast<const char*>(first) + 64, 1);
    }
}

inline void prefetchHeld(const std::pair<std::string, Var>& member) noexcept
{
    if (member.first.capacity() > kInlineText)
        __builtin_prefetch(member.first.data() - sizeof(std::size_t), 1);
    prefetchHeld(member.second);
}

inline void prefetchElements(const std::pair<std::string, Var>& member) noexcept { prefetchElements(member.second); }

// Frees the elements of a container no one else holds one by one, asking for what the next ones will
// touch while these go. A large tree has left the cache by the time it is freed, and each block's address
// is only known once the block pointing to it has arrived, so the walk would otherwise wait on every block
// in turn.
template <typename Elements>
void freeElements(Elements& elements) noexcept
{
    const std::size_t count = elements.size();
    for (std::size_t i = 0; i < count && i < kFreeAhead; ++i)
        prefetchHeld(elements[i]);
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kFreeAhead < count)
            prefetchHeld(elements[i + kFreeAhead]);
        if (i + kFreeAhead / 2 < count)
            prefetchElements(elements[i + kFreeAhead / 2]);
        // Freed in its place and left empty, which costs the clearing below next to nothing.
        std::destroy_at(&elements[i]);
        std::construct_at(&elements[i]);
    }
    elements.clear();
}

} // namespace

void Var::releasing() const noexcept
{
    const bool sole = kind() == kindArray ? std::get<std::shared_ptr<Array>>(value_).use_count() == 1
                                          : std::get<std::shared_ptr<Object>>(value_).use_count() == 1;
    if (!sole)
        return;
    if constexpr (kFreeInPlace) {
        // The count was read without ordering: what other threads did with the container before letting
        // it go must be seen before its elements are freed here.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (kind() == kindArray)
            freeElements(*std::get<std::shared_ptr<Array>>(value_));
        else
            freeElements(std::get<std::shared_ptr<Object>>(value_)->members);
    }
    paceTreeFreeing();
}

std::int64_t Var::doubleToInt(double value)
{
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!(value >= -kTwoTo63 && value < kTwoTo63))
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

bool Var::textToBool(std::string_view text)
{
    return compareIgnoreCase(text, "true") == 0 || compareIgnoreCase(text, "yes") == 0 || getDoubleValue(text) != 0.0;
}

std::int64_t Var::textToInt(std::string_view text)
{
    return isIntegerText(text) ? getIntValue(text) : doubleToInt(getDoubleValue(text));
}

Var Var::array()
{
    Var v;
    v.value_ = std::make_shared<Array>();
    return v;
}

Var Var::object()
{
    Var v;
    v.value_ = std::make_shared<Object>();
    return v;
}

Var Var::fromBytes(Bytes bytes)
{
    Var v;
    v.value_ = std::make_shared<Bytes>(std::move(bytes));
    return v;
}

Var Var::makeObject(std::initializer_list<std::pair<std::string_view, Var>> members)
{
    Var v = object();
    // Sized once for these members: most objects get no more, and large trees are made of such objects.
    v.getObject()->members.reserve(members.size());
    for (const auto& [key, value] : members)
        v.set(key, value);
    return v;
}

Var::Array* Var::getArray()
{
    auto* p = std::get_if<std::shared_ptr<Array>>(&value_);
    return p ? p->get() : nullptr;
}

const Var::Array* Var::getArray() const
{
    auto* p = std::get_if<std::shared_ptr<Array>>(&value_);
    return p ? p->get() : nullptr;
}

Var::Object* Var::getObject()
{
    auto* p = std::get_if<std::shared_ptr<Object>>(&value_);
    return p ? p->get() : nullptr;
}

const Var::Object* Var::getObject() const
{
    auto* p = std::get_if<std::shared_ptr<Object>>(&value_);
    return p ? p->get() : nullptr;
}

const Var::Bytes* Var::getBytes() const
{
    auto* p = std::get_if<std::shared_ptr<Bytes>>(&value_);
    return p ? p->get() : nullptr;
}

const Var& Var::get(std::string_view key) const
{
    if (const Object* o = getObject())
        if (const Var* found = o->find(key))
            return *found;
    return sharedNull();
}

bool Var::has(std::string_view key) const
{
    const Object* o = getObject();
    return o && o->find(key) != nullptr;
}

Var Var::getOr(std::string_view key, Var fallback) const
{
    if (const Object* o = getObject())
        if (const Var* found = o->find(key))
            return *found;
    return fallback;
}

Var& Var::set(std::string_view key, Var value)
{
    if (kind() == kindNull)
        value_ = std::make_shared<Object>();
    if (Object* o = getObject())
        o->set(key, std::move(value));
    return *this;
}

const Var& Var::at(std::size_t index) const
{
    const Array* a = getArray();
    if (a && index < a->size())
        return (*a)[index];
    return sharedNull();
}

Var& Var::operator[](std::size_t index)
{
    if (kind() == kindNull)
        value_ = std::make_shared<Array>();
    Array* a = getArray();
    if (!a || index >= a->max_size())
        return scratchValue();
    if (index >= a->size())
        a->resize(index + 1);
    return (*a)[index];
}

void Var::append(Var value)
{
    if (kind() == kindNull)
        value_ = std::make_shared<Array>();
    if (Array* a = getArray())
        a->push_back(std::move(value));
}

std::size_t Var::size() const
{
    if (const Array* a = getArray())
        return a->size();
    if (const Object* o = getObject())
        return o->members.size();
    return 0;
}

bool Var::toBool() const
{
    switch (kind()) {
    case kindBool: return std::get<bool>(value_);
    case kindInt: return std::get<std::int64_t>(value_) != 0;
    case kindDouble: return std::get<double>(value_) != 0.0; // NaN compares unequal: true
    case kindString: return textToBool(std::get<std::string>(value_));
    case kindArray: return getArray() && !getArray()->empty();
    case kindObject: return getObject() != nullptr;
    case kindBytes: return getBytes() && !getBytes()->empty();
    default: return false;
    }
}

std::int64_t Var::toInt() const
{
    switch (kind()) {
    case kindBool: return std::get<bool>(value_) ? 1 : 0;
    case kindInt: return std::get<std::int64_t>(value_);
    case kindDouble: return doubleToInt(std::get<double>(value_));
    case kindString: return textToInt(std::get<std::string>(value_));
    default: return 0;
    }
}

double Var::toDouble() const
{
    switch (kind()) {
    case kindBool: return std::get<bool>(value_) ? 1.0 : 0.0;
    case kindInt: return static_cast<double>(std::get<std::int64_t>(value_));
    case kindDouble: return std::get<double>(value_);
    case kindString: return getDoubleValue(std::get<std::string>(value_));
    default: return 0.0;
    }
}

std::string Var::toString() const
{
    switch (kind()) {
    case kindBool: return std::get<bool>(value_) ? "true" : "false";
    case kindInt: {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, std::get<std::int64_t>(value_)).ptr;
        return std::string(digits, end);
    }
    case kindDouble: return formatDouble(std::get<double>(value_), -1);
    case kindString: return std::get<std::string>(value_);
    case kindBytes:
        if (const Bytes* b = getBytes())
            return base64Encode(b->data(), b->size());
        return {};
    default: return {};
    }
}

bool Var::operator==(const Var& other) const
{
    const int k = kind(), ok = other.kind();
    const bool numeric = (k == kindInt || k == kindDouble) && (ok == kindInt || ok == kindDouble);
    if (numeric) {
        if (k == kindInt && ok == kindInt)
            return std::get<std::int64_t>(value_) == std::get<std::int64_t>(other.value_);
        return toDouble() == other.toDouble();
    }
    if (k != ok)
        return false;
    switch (k) {
    case kindNull: return true;
    case kindBool: return std::get<bool>(value_) == std::get<bool>(other.value_);
    case kindString: return std::get<std::string>(value_) == std::get<std::string>(other.value_);
    case kindArray: {
        const Array* a = getArray();
        const Array* b = other.getArray();
        if (!a || !b)
            return !a && !b;
        return *a == *b;
    }
    case kindObject: {
        const Object* a = getObject();
        const Object* b = other.getObject();
        if (!a || !b)
            return !a && !b;
        if (a->members.size() != b->members.size())
            return false;
        for (const auto& [key, value] : a->members) {
            const Var* match = b->find(key);
            if (!match || !(value == *match))
                return false;
        }
        return true;
    }
    case kindBytes: {
        const Bytes* a = getBytes();
        const Bytes* b = other.getBytes();
        if (!a || !b)
            return !a && !b;
        return *a == *b;
    }
    default: return false;
    }
}

void Var::Object::set(std::string_view key, Var value)
{
    if (Var* existing = find(key))
        *existing = std::move(value);
    else
        members.emplace_back(std::string(key), std::move(value));
}

const Var* Var::Object::find(std::string_view key) const
{
    for (const auto& member : members)
        if (member.first == key)
            return &member.second;
    return nullptr;
}

Var* Var::Object::find(std::string_view key)
{
    for (auto& member : members)
        if (member.first == key)
            return &member.second;
    return nullptr;
}

} // namespace pelorin
