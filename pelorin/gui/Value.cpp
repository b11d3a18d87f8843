#include "pelorin/gui/Value.h"

#include <algorithm>

namespace pelorin {

namespace {
template <typename T>
bool contains(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}
} // namespace

void Value::ValueSource::setValue(const Var& newValue)
{
    if (value_ == newValue)
        return;
    value_ = newValue;
    sendChangeMessage();
}

void Value::ValueSource::sendChangeMessage()
{
    // Empty while a subclass sets its value in its constructor or destructor: nothing can hold the
    // source then but this call, and throwing would end the program.
    const std::shared_ptr<ValueSource> keepAlive = weak_from_this().lock();
    // Values attached during the round wait for the next one; values detached or deleted during it
    // leave an empty slot (see Value::detach), so the list is walked in place without a copy.
    const std::size_t end = attached_.size();
    ++notifyDepth_;
    for (std::size_t i = 0; i < end; ++i)
        if (Value* v = attached_[i])
            v->callListeners();
    if (--notifyDepth_ == 0 && hasEmptySlots_) {
        attached_.erase(std::remove(attached_.begin(), attached_.end(), nullptr), attached_.end());
        hasEmptySlots_ = false;
    }
}

Value::Value(const Var& initial) : source_(std::make_shared<ValueSource>(initial)) {}

Value::Value(std::shared_ptr<ValueSource> source)
    : source_(source != nullptr ? std::move(source) : std::make_shared<ValueSource>())
{
}

Value::Value(const Value& other) : source_(other.source_) {}

Value::~Value()
{
    *alive_ = false;
    detach();
}

void Value::callListeners()
{
    // Most values have one listener (their widget): no copy of the list is needed for it.
    if (listeners_.size() == 1) {
        listeners_.front()->valueChanged(*this);
        return;
    }
    const std::shared_ptr<bool> alive = alive_;
    const std::vector<Listener*> listeners = listeners_;
    for (Listener* l : listeners) {
        if (!*alive)
            return;
        if (contains(listeners_, static_cast<const Listener*>(l)))
            l->valueChanged(*this);
    }
}

void Value::referTo(const Value& other)
{
    if (source_ == other.source_)
        return;
    const bool wasAttached = !listeners_.empty();
    detach();
    const bool changed = !(source_->getValue() == other.source_->getValue());
    source_ = other.source_;
    if (wasAttached)
        attach();
    if (changed && wasAttached)
        callListeners();
}

void Value::addListener(Listener* listener)
{
    if (listener == nullptr || contains(listeners_, static_cast<const Listener*>(listener)))
        return;
    listeners_.push_back(listener);
    if (listeners_.size() == 1)
        attach();
}

void Value::removeListener(Listener* listener)
{
    const auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end())
        return;
    listeners_.erase(it);
    if (listeners_.empty())
        detach();
}

void Value::attach()
{
    if (attachedTo_ == source_.get())
        return;
    source_->attached_.push_back(this);
    attachedTo_ = source_.get();
}

void Value::detach()
{
    if (attachedTo_ == nullptr)
        return;
    auto& list = attachedTo_->attached_;
    const auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) {
        if (attachedTo_->notifyDepth_ > 0) {
            *it = nullptr; // a round is walking the list: keep its positions
            attachedTo_->hasEmptySlots_ = true;
        } else {
            list.erase(it);
        }
    }
    attachedTo_ = nullptr;
}

} // namespace pelorin
