/*
 * Checks where keyboard focus goes when it is grabbed, tabbed or given up, and which callbacks run
 * on the way. The hand-written tests use small trees and mostly compare logs or component names.
 * The last test builds random trees, describes each one to a small Python model and compares the
 * model's traversal order and neighbours with the real ones. The focus holder is static state
 * shared by the tests, so the fixture clears it after each of them.
 */
#include "GuiHarness.h"
#include "Logging.h"

#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace pelorin;
using namespace pelorin::testing;
using lirvo::testing::numbersIn;
using lirvo::testing::runPython;

namespace {

Component* focused() { return Component::getCurrentlyFocusedComponent(); }

// The clearing keeps a holder from one test from being seen by the next.
struct FocusFixture : ::testing::Test {
    void TearDown() override { Component::clearKeyboardFocus(); }
};

using KeyboardFocus = FocusFixture;

TEST_F(KeyboardFocus, APanelHandsTheFocusToItsFirstFocusableDescendant)
{
    Component root, panel, first, second;
    root.addAndMakeVisible(panel);
    // second is added before first but placed lower, so the expected result shows that position
    // decides and not the order of adding.
    panel.addAndMakeVisible(second);
    panel.addAndMakeVisible(first);
    first.setBounds({0, 0, 10, 10});
    second.setBounds({0, 20, 10, 10});
    panel.grabKeyboardFocus();
    EXPECT_EQ(focused(), nullptr) << "nothing wants it yet";
    first.setWantsKeyboardFocus(true);
    second.setWantsKeyboardFocus(true);
    panel.grabKeyboardFocus();
    EXPECT_EQ(focused(), &first);

    // Neither a parent nor a window: nothing happens.
    Component loose;
    loose.setWantsKeyboardFocus(true);
    loose.grabKeyboardFocus();
    EXPECT_EQ(focused(), &first);
}

TEST_F(KeyboardFocus, ADisabledFieldAskedDirectlyStillTakesIt)
{
    Component root, panel, field;
    root.addAndMakeVisible(panel);
    panel.addAndMakeVisible(field);
    field.setWantsKeyboardFocus(true);
    // Being disabled keeps a component out of the search through descendants, but not from taking
    // the focus when it is asked itself.
    field.setEnabled(false);
    field.grabKeyboardFocus();
    EXPECT_EQ(focused(), &field);
}

TEST_F(KeyboardFocus, CallbacksRunInOrderWithTheNewHolderAlreadyInPlace)
{
    Log log;
    LoggingComponent root("root", log), p("P", log), q("Q", log);
    struct Field : LoggingComponent {
        using LoggingComponent::LoggingComponent;
        // Records who holds the focus during focusLost. It has to be b already, so code in that
        // callback sees the new state and not a gap.
        Component* seenInFocusLost = nullptr;
        void focusLost(int cause) override
        {
            seenInFocusLost = Component::getCurrentlyFocusedComponent();
            LoggingComponent::focusLost(cause);
        }
    } a("A", log), b("B", log);
    root.addAndMakeVisible(p);
    root.addAndMakeVisible(q);
    p.addAndMakeVisible(a);
    q.addAndMakeVisible(b);
    a.setWantsKeyboardFocus(true);
    b.setWantsKeyboardFocus(true);
    a.grabKeyboardFocus();
    log.clear();
    b.grabKeyboardFocus();
    // The old holder and its parents are told first, then the new holder and its parents. root
    // lies above both and therefore hears it twice.
    EXPECT_EQ(log, (Log {"A.focusLost", "P.focusOfChildComponentChanged", "root.focusOfChildComponentChanged",
                         "B.focusGained", "Q.focusOfChildComponentChanged", "root.focusOfChildComponentChanged"}));
    EXPECT_EQ(a.seenInFocusLost, &b);
    log.clear();
    b.grabKeyboardFocus();
    EXPECT_TRUE(log.empty());
    Component::clearKeyboardFocus();
    // Clearing tells the holder alone; its parents get no notice, unlike when the focus moves to
    // another component.
    EXPECT_EQ(log, (Log {"B.focusLost"}));
    EXPECT_EQ(focused(), nullptr);
}

TEST_F(KeyboardFocus, TraversalSortsByExplicitOrderThenRowsThenColumns)
{
    Component root;
    Component low("low"), right("right"), topLeft("topLeft");
    low.setBounds({10, 50, 5, 5});
    right.setBounds({200, 10, 5, 5});
    topLeft.setBounds({10, 10, 5, 5});
    for (Component* c : {&low, &right, &topLeft}) {
        c->setWantsKeyboardFocus(true);
        root.addAndMakeVisible(*c);
    }
    const auto names = [&] {
        std::vector<Component*> out;
        root.addFocusableDescendants(out);
        std::vector<std::string> n;
        for (auto* c : out)
            n.push_back(c->getName());
        return n;
    };
    // topLeft and right share row 10 and are sorted by x; low follows because of its y of 50. An
    // explicit order above 0, as set next, goes ahead of any position.
    EXPECT_EQ(names(), (std::vector<std::string> {"topLeft", "right", "low"}));
    low.setExplicitFocusOrder(1);
    EXPECT_EQ(names(), (std::vector<std::string> {"low", "topLeft", "right"}));
    right.setExplicitFocusOrder(-3); // counts as none
    EXPECT_EQ(names(), (std::vector<std::string> {"low", "topLeft", "right"}));
}

TEST_F(KeyboardFocus, TabThroughTheWindowWrapsAndAContainerIsOneStop)
{
    Component root, a("a"), b("b"), box("box"), inner1("inner1"), inner2("inner2");
    a.setBounds({0, 0, 10, 10});
    b.setBounds({20, 0, 10, 10});
    box.setBounds({40, 0, 50, 10});
    inner1.setBounds({0, 0, 10, 10});
    inner2.setBounds({20, 0, 10, 10});
    for (Component* c : {&a, &b, &box})
        root.addAndMakeVisible(*c);
    box.addAndMakeVisible(inner1);
    box.addAndMakeVisible(inner2);
    for (Component* c : {&a, &b, &box, &inner1, &inner2})
        c->setWantsKeyboardFocus(true);
    // Makes box a scope of its own. It still wants the focus itself and so remains a stop for the
    // window, but its two children drop out of the outer round.
    box.setFocusContainerKind(1);
    TestWindow window(root, 100, 20);

    // With nothing focused the key first gives the window the focus (its first focusable), then moves it.
    Component::clearKeyboardFocus();
    EXPECT_TRUE(window.key(KeyPress::tabKey));
    EXPECT_EQ(focused(), &b);

    a.grabKeyboardFocus();
    const int shift = ModifierKeys::shiftModifier;
    // Each step starts where the one before ended. Forwards from a the round is b, box and back to
    // a; with shift it runs the other way and wraps from a to box.
    const std::vector<std::pair<int, std::string>> steps = {
        {0, "b"}, {0, "box"}, {0, "a"}, {shift, "box"}, {shift, "b"}, {shift, "a"}, {shift, "box"},
    };
    for (const auto& [flags, expected] : steps) {
        EXPECT_TRUE(window.key(KeyPress::tabKey, flags));
        ASSERT_NE(focused(), nullptr);
        EXPECT_EQ(focused()->getName(), expected);
    }
    inner1.grabKeyboardFocus();
    window.key(KeyPress::tabKey);
    EXPECT_EQ(focused(), &inner2);
    window.key(KeyPress::tabKey);
    EXPECT_EQ(focused(), &inner1) << "Tab inside a container cycles inside it";
    // Ctrl+Tab and Alt+Tab leave the focus alone.
    EXPECT_FALSE(window.key(KeyPress::tabKey, ModifierKeys::ctrlModifier | ModifierKeys::commandModifier));
    EXPECT_FALSE(window.key(KeyPress::tabKey, ModifierKeys::altModifier));
    EXPECT_EQ(focused(), &inner1);
}

TEST_F(KeyboardFocus, HidingDisablingRemovingAndDeletingGiveTheFocusUp)
{
    Log log;
    LoggingComponent root("root", log), parent("parent", log);
    auto* child = new LoggingComponent("child", log);
    root.addAndMakeVisible(parent);
    parent.addAndMakeVisible(*child);
    // The parent wants the focus too, so there is somewhere for it to go when the child is hidden
    // or disabled.
    parent.setWantsKeyboardFocus(true);
    child->setWantsKeyboardFocus(true);

    child->grabKeyboardFocus();
    child->setVisible(false);
    EXPECT_EQ(focused(), &parent);
    child->setVisible(true);
    child->grabKeyboardFocus();
    child->setEnabled(false);
    EXPECT_EQ(focused(), &parent);
    child->setEnabled(true);

    child->grabKeyboardFocus();
    log.clear();
    // Removal differs from hiding: the focus goes to nobody, even though the parent would take it,
    // and the child gets no focusLost. Deleting the child below behaves the same.
    parent.removeChildComponent(child);
    EXPECT_EQ(focused(), nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), "child.focusLost"), 0);

    parent.addAndMakeVisible(*child);
    child->grabKeyboardFocus();
    log.clear();
    delete child;
    EXPECT_EQ(focused(), nullptr);
    EXPECT_EQ(std::count(log.begin(), log.end(), "child.focusLost"), 0);
}

TEST_F(KeyboardFocus, AHolderDeletingItselfInFocusLostStopsTheRest)
{
    Log log;
    LoggingComponent root("root", log), panel("panel", log), next("next", log);
    auto* doomed = new LoggingComponent("doomed", log);
    root.addAndMakeVisible(panel);
    panel.addAndMakeVisible(*doomed);
    root.addAndMakeVisible(next);
    doomed->setWantsKeyboardFocus(true);
    next.setWantsKeyboardFocus(true);
    doomed->grabKeyboardFocus();
    // The focus has already moved to next when doomed deletes itself. The childrenChanged entry
    // comes from that deletion; panel and root still get their focus notices, and next still gets
    // focusGained.
    doomed->onNextCallback = "focusLost";
    doomed->onNext = [doomed] { delete doomed; };
    log.clear();
    next.grabKeyboardFocus();
    EXPECT_EQ(focused(), &next);
    EXPECT_EQ(log, (Log {"doomed.focusLost", "panel.childrenChanged", "panel.focusOfChildComponentChanged",
                         "root.focusOfChildComponentChanged", "next.focusGained", "root.focusOfChildComponentChanged"}));
}

// Reads a node count, then per node its parent, x, y, visible, own enabled, wants, container kind
// and explicit order. It prints the length of the root's traversal list, the list, and the next
// and previous neighbour of each node, or -1 for none. An order of 0 or less sorts as 2**31 - 1,
// after the explicit ones. Python's sort is stable, so full ties keep child order. Neighbours are
// sought within the nearest container above, else the root, and wrap at both ends; a node not in
// the list gets its first entry.
constexpr const char* traversalOracle = R"(
import sys
lines = sys.stdin.read().strip().split('\n')
n = int(lines[0])
nodes = []
for i in range(n):
    p, x, y, vis, en, wants, kind, order = map(int, lines[1 + i].split())
    nodes.append(dict(p=p, x=x, y=y, vis=vis, en=en, wants=wants, kind=kind, order=order, kids=[]))
for i, nd in enumerate(nodes):
    if nd['p'] >= 0: nodes[nd['p']]['kids'].append(i)
def enabled(i):
    while i >= 0:
        if not nodes[i]['en']: return False
        i = nodes[i]['p']
    return True
def descendants(i):
    key = lambda k: (nodes[k]['order'] if nodes[k]['order'] > 0 else 2**31 - 1, nodes[k]['y'], nodes[k]['x'])
    out = []
    for k in sorted(nodes[i]['kids'], key=key):
        if not nodes[k]['vis'] or not enabled(k): continue
        if nodes[k]['wants']: out.append(k)
        if nodes[k]['kind'] == 0: out += descendants(k)
    return out
def neighbour(i, d):
    scope = i
    if nodes[i]['p'] >= 0:
        a = nodes[i]['p']; scope = 0
        while a >= 0:
            if nodes[a]['kind'] != 0: scope = a; break
            a = nodes[a]['p']
    lst = descendants(scope)
    if not lst: return -1
    if i not in lst: return lst[0]
    j = lst.index(i) + d
    return lst[-1] if j < 0 else lst[0] if j >= len(lst) else lst[j]
out = [len(descendants(0))] + descendants(0)
for i in range(n): out += [neighbour(i, 1), neighbour(i, -1)]
print(' '.join(map(str, out)))
)";

TEST_F(KeyboardFocus, TraversalMatchesAModelOnRandomTrees)
{
    // The fixed seed gives the same trees on each run, so a failing tree number can be reproduced.
    std::mt19937 rng(7);
    for (int tree = 0; tree < 30; ++tree) {
        const int n = 8 + int(rng() % 30);
        std::vector<std::unique_ptr<Component>> nodes;
        std::ostringstream model;
        model << n << '\n';
        for (int i = 0; i < n; ++i) {
            auto c = std::make_unique<Component>();
            // Choosing among the earlier indices means the parent already exists, node 0 is the
            // one root, and no cycle can arise.
            const int parent = i == 0 ? -1 : int(rng() % std::uint32_t(i));
            c->setBounds({int(rng() % 5) * 10, int(rng() % 4) * 10, 5, 5}); // ties are common
            c->setVisible(rng() % 7 != 0);
            // Kept as a separate value because the model gets each node's own flag and works out
            // disabling by parents for itself.
            const bool ownEnabled = rng() % 8 != 0;
            c->setEnabled(ownEnabled);
            c->setWantsKeyboardFocus(rng() % 3 != 0);
            c->setFocusContainerKind(rng() % 6 == 0 ? 1 + int(rng() % 2) : 0);
            // Gives -1 to 3 in a quarter of the cases; -1 and 0 both count as no order.
            c->setExplicitFocusOrder(rng() % 4 == 0 ? int(rng() % 5) - 1 : 0);
            if (parent >= 0)
                nodes[std::size_t(parent)]->addChildComponent(*c);
            model << parent << ' ' << c->getX() << ' ' << c->getY() << ' ' << c->isVisible() << ' ' << ownEnabled
                  << ' ' << c->getWantsKeyboardFocus() << ' ' << c->getFocusContainerKind() << ' '
                  << c->getExplicitFocusOrder() << '\n';
            nodes.push_back(std::move(c));
        }
        const auto result = runPython(traversalOracle, model.str());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto expected = numbersIn(result.out);
        std::vector<Component*> order;
        nodes[0]->addFocusableDescendants(order);
        // Turns a component into its index in the model, with -1 for null to match the model's
        // answer for no neighbour.
        const auto indexOf = [&](Component* c) {
            if (c == nullptr)
                return -1;
            return int(std::find_if(nodes.begin(), nodes.end(), [&](const auto& p) { return p.get() == c; })
                       - nodes.begin());
        };
        ASSERT_GE(expected.size(), 1u);
        ASSERT_EQ(std::size_t(expected[0]), order.size()) << tree;
        // One length, the list, and two neighbours per node: 8 nodes with 5 listed give 1 + 5 + 16
        // = 22 numbers. This must hold before the loops index into them.
        ASSERT_EQ(expected.size(), 1 + order.size() + 2 * std::size_t(n));
        for (std::size_t k = 0; k < order.size(); ++k)
            EXPECT_EQ(indexOf(order[k]), int(expected[1 + k])) << tree;
        for (int i = 0; i < n; ++i) {
            // Skips the length and the list, then two numbers per earlier node. With 5 listed,
            // node 2 has its next neighbour at 1 + 5 + 4 = 10 and its previous one at 11.
            const std::size_t at = 1 + order.size() + 2 * std::size_t(i);
            EXPECT_EQ(indexOf(findFocusNeighbour(nodes[std::size_t(i)].get(), 1)), int(expected[at])) << tree << ' ' << i;
            EXPECT_EQ(indexOf(findFocusNeighbour(nodes[std::size_t(i)].get(), -1)), int(expected[at + 1]))
                << tree << ' ' << i;
        }
        // Later nodes are deeper: deleting from the back never leaves a parent pointer dangling.
        while (!nodes.empty())
            nodes.pop_back();
    }
}

} // namespace
