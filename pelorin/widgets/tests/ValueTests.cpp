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
