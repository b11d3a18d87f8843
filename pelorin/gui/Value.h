#pragma once

#include "pelorin/core/Var.h"

#include <memory>
#include <vector>

namespace pelorin {

// An observable value. Copies of a Value share one source, so a write through any of them reaches the
// listeners of all. Message thread only.
class Value {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void valueChanged(Value& value) = 0;
    };

    // The shared holder. Writing a value equal to the held one (numbers compared by value) does nothing.
    class ValueSource : public std::enable_shared_from_this<ValueSource> {
    public:
        ValueSource() = default;
        explicit ValueSource(Var initial) : value_(std::move(initial)) {}
        virtual ~ValueSource() = default;
        ValueSource(const ValueSource&) = delete;
        ValueSource& operator=(const ValueSource&) = delete;

        virtual Var getValue() const { return value_; }
        virtual void setValue(const Var& newValue);
        // Tells every attached Value's listeners, synchronously; safe against detaching and deleting
        // values and listeners during the pass. A source not (or no longer) shared-owned, as in a
        // subclass's constructor or destructor, still notifies, only without keeping itself alive.
        void sendChangeMessage();

    private:
        friend class Value;
        Var value_;
        std::vector<Value*> attached_; // may hold null slots while a round is under way
        int notifyDepth_ = 0;
        bool hasEmptySlots_ = false;
    };

    Value() : Value(Var()) {}
    explicit Value(const Var& initial);
    // Refers to a source of the caller's making (null gives a fresh one).
    explicit Value(std::shared_ptr<ValueSource> source);
    // Shares the other's source; listeners are not copied, so the copy starts detached.
    Value(const Value& other);
    Value& operator=(const Value&) = delete;
    ~Value();

    Var getValue() const { return source_->getValue(); }
    void setValue(const Var& newValue) { source_->setValue(newValue); }
    // Shares the other's source from now on; a change of the held value tells this value's listeners.
    void referTo(const Value& other);
    bool refersToSameSourceAs(const Value& other) const { return source_ == other.source_; }
    ValueSource& getValueSource() const { return *source_; }

    // Null and duplicates are ignored; the first listener attaches the value to its source.
    void addListener(Listener* listener);
    // The last one removed detaches the value.
    void removeListener(Listener* listener);
    // Tells this value's listeners; ends at once when a listener deletes this value.
    void callListeners();

private:
    void attach();
    void detach();

    std::shared_ptr<ValueSource> source_;
    std::vector<Listener*> listeners_;
    // Cleared by the destructor, so a walk over the listeners sees its value die.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // The source whose attached list holds this value, null while detached.
    ValueSource* attachedTo_ = nullptr;
};

} // namespace pelorin
