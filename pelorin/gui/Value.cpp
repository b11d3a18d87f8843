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
    const std::shared_ptr<ValueSource> keepAlive = shared_from_this();
    const std::vector<Value*> values = attached_;
    for (Value* v : values) {
        if (!contains(attached_, static_cast<const Value*>(v)))
            continue;
        const std::vector<Listener*> listeners = v->listeners_;
        for (Listener* l : listeners) {
            // Either may have gone during an earlier call of this pass.
            if (contains(attached_, static_cast<const Value*>(v)) && contains(v->listeners_, static_cast<const Listener*>(l)))
                l->valueChanged(*v);
        }
    }
}

Value::Value(const Var& initial) : source_(std::make_shared<ValueSource>(initial)) {}

Value::Value(const Value& other) : source_(other.source_) {}

Value::~Value() { detach(); }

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
    if (changed && wasAttached) {
        const std::vector<Listener*> listeners = listeners_;
        for (Listener* l : listeners)
            if (contains(listeners_, static_cast<const Listener*>(l)))
                l->valueChanged(*this);
    }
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
    if (!contains(source_->attached_, static_cast<const Value*>(this)))
        source_->attached_.push_back(this);
}

void Value::detach()
{
    auto& list = source_->attached_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

} // namespace pelorin
