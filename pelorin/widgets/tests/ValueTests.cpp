#include "pelorin/gui/Clipboard.h"
#include "pelorin/gui/Value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace pelorin;

namespace {

struct Recorder : Value::Listener {
    std::vector<Var> heard;
    std::function<void(Value&)> then;
    void valueChanged(Value& v) override
    {
        heard.push_back(v.getValue());
        if (then)
            then(v);
    }
};

TEST(SharedValue, CopiesShareOneSourceAndEqualWritesAreSilent)
{
    Value a {Var(1)};
    Value b(a);
    Recorder ra, rb;
    a.addListener(&ra);
    a.addListener(&ra); // duplicate ignored
    a.addListener(nullptr);
    b.addListener(&rb);

    b.setValue(Var(1.0)); // equal by number value across int and double
    EXPECT_TRUE(ra.heard.empty());
    b.setValue(Var(2));
    ASSERT_EQ(ra.heard.size(), 1u);
    ASSERT_EQ(rb.heard.size(), 1u);
    EXPECT_EQ(a.getValue(), Var(2));

    a.removeListener(&ra); // detached: hears nothing more
    b.setValue(Var("x"));
    EXPECT_EQ(ra.heard.size(), 1u);
    EXPECT_EQ(rb.heard.size(), 2u);
}

TEST(SharedValue, ListenersAndValuesRemovedMidPassAreNotCalled)
{
    Value a {Var(0)};
    auto b = std::make_unique<Value>(a);
    Recorder first, second, third;
    a.addListener(&first);
    a.addListener(&second);
    b->addListener(&third);
    first.then = [&](Value&) {
        a.removeListener(&second);
        b.reset(); // a whole value goes during the pass
    };
    a.setValue(Var(5));
    EXPECT_EQ(first.heard.size(), 1u);
    EXPECT_TRUE(second.heard.empty());
    EXPECT_TRUE(third.heard.empty());
}

TEST(SharedValue, ReferToJoinsTheOtherSourceAndReportsADifferentValue)
{
    Value a {Var(1)}, b {Var(2)};
    Recorder r;
    a.addListener(&r);
    a.referTo(b);
    EXPECT_TRUE(a.refersToSameSourceAs(b));
    ASSERT_EQ(r.heard.size(), 1u);
    b.setValue(Var(3));
    EXPECT_EQ(r.heard.size(), 2u);
}

// One recorder per name, all logging into one shared list, so the order across Values shows.
struct Named : Value::Listener {
    std::string name;
    std::vector<std::string>* log = nullptr;
    std::function<void()> then;
    Named(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(&l) {}
    void valueChanged(Value&) override
    {
        log->push_back(name);
        if (then)
            then();
    }
};

TEST(ValueListeners, RegistrationAndOrderRules)
{
    std::vector<std::string> log;
    Value a {Var(0)};
    Value b(a);
    Named la("a", log), lb("b", log);

    a.addListener(&la);
    a.addListener(&la);
    a.removeListener(&la);
    a.setValue(Var(1));
    EXPECT_TRUE(log.empty()) << "added twice, registered once, gone after one removal";

    a.addListener(&la);
    b.addListener(&lb);
    a.setValue(Var(2));
    EXPECT_EQ(log, (std::vector<std::string> {"a", "b"})) << "in the order the Values were attached";

    log.clear();
    a.removeListener(&la);
    a.addListener(&la); // re-attached: now after b
    a.setValue(Var(3));
    EXPECT_EQ(log, (std::vector<std::string> {"b", "a"}));
}

TEST(ValueListeners, ChangesMadeDuringARound)
{
    std::vector<std::string> log;
    Value a {Var(0)};
    Named first("first", log), second("second", log), added("added", log);
    a.addListener(&first);
    a.addListener(&second);
    auto late = std::make_unique<Value>(a);
    Named lateListener("late", log);
    first.then = [&] {
        a.removeListener(&second); // not yet told: skipped
        a.addListener(&added);     // joins after this round
        late->addListener(&lateListener);
    };
    a.setValue(Var(1));
    EXPECT_EQ(log, std::vector<std::string> {"first"});

    log.clear();
    first.then = [&] { late.reset(); }; // a whole attached Value goes before its turn
    a.setValue(Var(2));
    EXPECT_EQ(log, (std::vector<std::string> {"first", "added"}));
}

// A Value owned by something that one of its own listeners deletes: the walk over that Value's
// listeners must end there, and the next Value of the source must still be told.
TEST(ValueListeners, AListenerDeletingItsValueEndsOnlyThatValuesWalk)
{
    std::vector<std::string> log;
    Value source {Var(0)};
    struct Owner {
        Value value;
        explicit Owner(const Value& v) : value(v) {}
    };
    auto owner = std::make_unique<Owner>(source);
    Named one("one", log), two("two", log), three("three", log), after("after", log);
    owner->value.addListener(&one);
    owner->value.addListener(&two);
    owner->value.addListener(&three);
    Value next(source);
    next.addListener(&after);
    two.then = [&] { owner.reset(); };

    source.setValue(Var(1));
    EXPECT_EQ(log, (std::vector<std::string> {"one", "two", "after"}));
}

TEST(ValueListeners, CopiesStartDetachedAndLeaveNoStalePointer)
{
    std::vector<std::string> log;
    auto original = std::make_unique<Value>(Var(0));
    Named l("original", log);
    original->addListener(&l);
    Value copied(*original);
    Value moved(std::move(*original));
    Value keeper(*original);
    original.reset();
    keeper.setValue(Var(1)); // ASan: nothing in the source's list may point at the gone original
    EXPECT_TRUE(log.empty()) << "neither the copy nor the moved-to value took the listener";
    EXPECT_TRUE(copied.refersToSameSourceAs(keeper));
    EXPECT_TRUE(moved.refersToSameSourceAs(keeper));
    EXPECT_EQ(moved.getValue(), Var(1));
}

// A source subclass that sets its value while it is built and while it is destroyed: no owner holds it
// then, and the change must neither throw nor end the program.
struct SelfSettingSource : Value::ValueSource {
    SelfSettingSource() { setValue(Var(5)); }
    ~SelfSettingSource() override { setValue(Var(6)); }
};

TEST(ValueListeners, ASourceNotSharedOwnedStillNotifiesWithoutThrowing)
{
    EXPECT_NO_THROW({
        Value v(std::make_shared<SelfSettingSource>());
        EXPECT_EQ(v.getValue(), Var(5));
    });
    EXPECT_NO_THROW({ SelfSettingSource onTheStack; }); // never shared-owned at all
}

struct ScriptedClipboard : ClipboardProvider {
    std::vector<std::string> copies;
    std::string next;
    void copyText(const std::string& t) override { copies.push_back(t); }
    std::string getText() override { return next; }
};

TEST(ClipboardProviderSeam, TheInstalledProviderSeesExactBytesAndNullRestoresTheInProcessOne)
{
    copyTextToClipboard("in process");
    ScriptedClipboard scripted;
    setClipboardProvider(&scripted);
    const std::string bytes = std::string("a\0b\xC3\xA9", 5);
    copyTextToClipboard(bytes);
    scripted.next = "pasted";
    EXPECT_EQ(getTextFromClipboard(), "pasted");
    ASSERT_EQ(scripted.copies.size(), 1u);
    EXPECT_EQ(scripted.copies[0], bytes);
    setClipboardProvider(nullptr);
    EXPECT_EQ(getTextFromClipboard(), "in process");
}

} // namespace
