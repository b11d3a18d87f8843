/*
 * Builds small component trees on the stack and checks child order, callback order, deletion from
 * inside callbacks, hit testing, bounds, colour lookup and the accessibility handler. The
 * notification tests share one pattern: components and listeners append a line to a common log,
 * the log is cleared before a step, and the whole log is compared after it, so a missing, extra or
 * reordered notice fails. Entries with a prefix such as "cl:" come from a listener, the others
 * from the component itself. Since set-up calls send notices too, the clear has to come between
 * set-up and the step under test.
 */
#include "GuiHarness.h"
#include "Logging.h"

#include "pelorin/gui/LookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// The names come in child order, which runs from back to front: the last name belongs to the child
// drawn and hit first.
std::vector<std::string> namesOf(const Component& parent)
{
    std::vector<std::string> names;
    for (const Component* c : parent.getChildren())
        names.push_back(c->getName());
    return names;
}

TEST(ComponentTree, ZOrderKeepsOrdinaryChildrenBelowAlwaysOnTopOnes)
{
    // Each run function receives an empty parent P followed by A, B, T and U, and builds its own
    // tree from them. A case ignores the components it does not need.
    struct Case {
        const char* what;
        std::function<void(Component&, Component&, Component&, Component&, Component&)> run;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"B on top lands below T",
         [](Component& p, Component& a, Component& b, Component& t, Component&) {
             t.setAlwaysOnTop(true);
             p.addChildComponent(a);
             p.addChildComponent(t);
             // Index -1 asks for the end of the list. With A at 0 and the always-on-top T at 1, an
             // ordinary child may go no higher than T's place, so B is inserted at 1 and T moves
             // up to 2.
             p.addChildComponent(b, -1);
         },
         {"A", "B", "T"}},
        {"always-on-top U goes to the very top",
         [](Component& p, Component& a, Component& b, Component& t, Component& u) {
             t.setAlwaysOnTop(true);
             u.setAlwaysOnTop(true);
             p.addChildComponent(a);
             p.addChildComponent(t);
             p.addChildComponent(b, -1);
             // U carries the flag itself, so the limit that stopped B does not apply and -1 means
             // the real end, index 3.
             p.addChildComponent(u, -1);
         },
         {"A", "B", "T", "U"}},
        {"an index beyond the ordinary run is clamped to it",
         [](Component& p, Component& a, Component& b, Component& t, Component&) {
             t.setAlwaysOnTop(true);
             p.addChildComponent(a);
             p.addChildComponent(t);
             // A alone makes up the ordinary run, so 7 is cut down to 1 and B lands below T
             // instead of after it.
             p.addChildComponent(b, 7);
         },
         {"A", "B", "T"}},
        {"an always-on-top child may go to index 0",
         [](Component& p, Component& a, Component& b, Component&, Component& u) {
             u.setAlwaysOnTop(true);
             p.addChildComponent(a);
             p.addChildComponent(b);
             // The limit works in one direction: an explicit index may put an always-on-top child
             // beneath ordinary ones, and the flag does not lift it back up.
             p.addChildComponent(u, 0);
         },
         {"U", "A", "B"}},
        {"toFront stops directly below an always-on-top sibling",
         [](Component& p, Component& a, Component& b, Component& t, Component&) {
             t.setAlwaysOnTop(true);
             p.addChildComponent(a);
             p.addChildComponent(b);
             p.addChildComponent(t);
             a.toFront(false);
         },
         {"B", "A", "T"}},
        {"adding a child again leaves its place alone",
         [](Component& p, Component& a, Component& b, Component&, Component&) {
             p.addChildComponent(a);
             p.addChildComponent(b);
             // Had the index been honoured for a child already present, -1 would have given B, A
             // here, and the 0 on the next line would have been masked by it.
             p.addChildComponent(a, -1);
             p.addChildComponent(b, 0);
         },
         {"A", "B"}},
        {"a child taken from another parent leaves it",
         [](Component& p, Component& a, Component& b, Component& t, Component&) {
             p.addChildComponent(a);
             // T serves as B's first parent here and is itself never added to P.
             t.addChildComponent(b);
             p.addChildComponent(b, 0);
         },
         {"B", "A"}},
    };
    for (const Case& c : cases) {
        // New components for each case keep flags and parents from carrying over. The parent is
        // declared first, so it is destroyed last and its children detach from a live object.
        Component parent("P"), a("A"), b("B"), t("T"), u("U");
        c.run(parent, a, b, t, u);
        EXPECT_EQ(namesOf(parent), c.expected) << c.what;
    }
}

TEST(ComponentTree, NotificationsComeInTheirStepOrder)
{
    Log log;
    LoggingComponent parent("P", log), child("C", log), grandChild("G", log);
    LoggingListener pl("pl", log), cl("cl", log);
    parent.addComponentListener(&pl);
    child.addComponentListener(&cl);
    // G is attached before the clear. It is there to show which of C's changes travel down to
    // descendants.
    child.addChildComponent(grandChild);
    log.clear();

    // Visibility is reported before the hierarchy change, and G hears just the latter. At each
    // component its own callback runs before its listeners, and the parent's childrenChanged
    // closes the sequence.
    parent.addAndMakeVisible(child);
    EXPECT_EQ(log, (Log {"C.visibilityChanged", "cl:C.visibilityChanged", "C.parentHierarchyChanged",
                         "cl:C.parentHierarchyChanged", "G.parentHierarchyChanged", "P.childrenChanged",
                         "pl:P.childrenChanged"}));

    log.clear();
    // Position and size both change, so the two digits after movedOrResized are 11: the first
    // stands for moved, the second for resized. Listeners hear of it once, after the component,
    // its child and its parent.
    child.setBounds({5, 6, 10, 10});
    EXPECT_EQ(log, (Log {"C.resized", "G.parentSizeChanged", "C.moved", "P.childBoundsChanged C",
                         "cl:C.movedOrResized 11"}));
    log.clear();
    child.setBounds({5, 6, 10, 10});
    EXPECT_TRUE(log.empty());
    // Going from x 5 to x 7 at the same size gives 10, and G hears nothing because its parent's
    // size is unchanged.
    child.setBounds({7, 6, 10, 10});
    EXPECT_EQ(log, (Log {"C.moved", "P.childBoundsChanged C", "cl:C.movedOrResized 10"}));

    log.clear();
    child.setEnabled(false);
    EXPECT_EQ(log, (Log {"C.enablementChanged", "cl:C.enablementChanged", "G.enablementChanged"}));
    log.clear();
    child.setEnabled(false);
    EXPECT_TRUE(log.empty());

    log.clear();
    child.setName("C");
    EXPECT_TRUE(log.empty());
    // The new name is stored before listeners are called, which is why the entry already reads C2.
    child.setName("C2");
    EXPECT_EQ(log, (Log {"cl:C2.nameChanged"}));
    child.setName("C");

    log.clear();
    child.setColour(0x1000100, Colour(0xFF112233));
    // Setting the same colour again is silent, so two calls leave one entry.
    child.setColour(0x1000100, Colour(0xFF112233));
    EXPECT_EQ(log, (Log {"C.colourChanged"}));

    log.clear();
    LookAndFeel laf;
    // One call sends two callbacks to C, then the same pair to G, so code reacting to
    // colourChanged also runs when just the look and feel is replaced.
    child.setLookAndFeel(&laf);
    EXPECT_EQ(log, (Log {"C.lookAndFeelChanged", "C.colourChanged", "G.lookAndFeelChanged", "G.colourChanged"}));

    log.clear();
    Component other("O");
    // This puts a second child above C, so that bringing C to the front really changes P's order
    // and P has something to report.
    parent.addAndMakeVisible(other);
    log.clear();
    child.toFront(false);
    EXPECT_EQ(log, (Log {"P.childrenChanged", "C.broughtToFront", "cl:C.broughtToFront"}));

    log.clear();
    child.setVisible(false);
    EXPECT_EQ(log, (Log {"C.visibilityChanged", "cl:C.visibilityChanged"}));

    log.clear();
    // The removed subtree is told first, from C down to G, and P reports its changed children
    // last, the same order as on adding.
    parent.removeChildComponent(&child);
    EXPECT_EQ(log, (Log {"C.parentHierarchyChanged", "cl:C.parentHierarchyChanged", "G.parentHierarchyChanged",
                         "P.childrenChanged", "pl:P.childrenChanged"}));
    EXPECT_EQ(parent.removeChildComponentAt(5), nullptr);
    EXPECT_EQ(parent.removeChildComponentAt(-1), nullptr);
    // The listeners were declared after the components and so are destroyed before them. Left
    // registered, they would be called by the dying components after their own end.
    child.removeComponentListener(&cl);
    parent.removeComponentListener(&pl);
}

TEST(ComponentTree, DesktopAndDestructionNotifyInOrder)
{
    Log log;
    auto parent = std::make_unique<LoggingComponent>("P", log);
    LoggingComponent child("C", log);
    LoggingListener pl("pl", log);
    parent->addAndMakeVisible(child);
    parent->addComponentListener(&pl);
    log.clear();
    // P had no bounds, and going onto the desktop gives it a size. The size notices therefore come
    // first (01 is resized without moved), followed by the hierarchy change for P, its listener
    // and C.
    parent->addToDesktop(ComponentPeer::windowHasNoView);
    EXPECT_EQ(log, (Log {"P.resized", "C.parentSizeChanged", "pl:P.movedOrResized 01", "P.parentHierarchyChanged",
                         "pl:P.parentHierarchyChanged", "C.parentHierarchyChanged"}));
    log.clear();
    parent->removeFromDesktop();
    EXPECT_EQ(log, (Log {"P.parentHierarchyChanged", "pl:P.parentHierarchyChanged", "C.parentHierarchyChanged"}));
    log.clear();
    // Listeners hear beingDeleted first, then the child learns that it has no parent. The child
    // itself lives on, as a parent does not own its children.
    parent.reset();
    EXPECT_EQ(log, (Log {"pl:P.beingDeleted", "C.parentHierarchyChanged"}));
    EXPECT_EQ(child.getParentComponent(), nullptr);
}

TEST(ComponentTree, ListenerLoopsSkipRemovedListenersAndStopAtDeletion)
{
    Log log;
    // Declared before c so that they outlive it, because destroying a component still calls its
    // listeners.
    LoggingListener first("first", log), second("second", log), third("third", log), late("late", log);
    Component c("C");
    c.addComponentListener(&first);
    c.addComponentListener(&second);
    c.addComponentListener(&third);
    // Neither a second registration nor a null one counts: third shows up once in the log.
    c.addComponentListener(&third);
    c.addComponentListener(nullptr);
    // second was registered when the loop began but is gone before its turn, so it must be
    // skipped. late, added during third's call, has to wait for the next notification.
    first.onCall = [&](Component& comp) { comp.removeComponentListener(&second); };
    third.onCall = [&](Component& comp) { comp.addComponentListener(&late); };
    c.setBounds({0, 0, 5, 5});
    EXPECT_EQ(log, (Log {"first:C.movedOrResized 01", "third:C.movedOrResized 01"}));

    // A listener deleting the component ends the loop: the next listener is never reached.
    log.clear();
    LoggingListener killer("killer", log), after("after", log);
    auto doomed = std::make_unique<Component>("D");
    doomed->addComponentListener(&killer);
    doomed->addComponentListener(&after);
    killer.onCall = [&](Component&) {
        // The deletion calls killer again with beingDeleted, so the hook is cleared first to keep
        // it from starting a second deletion.
        killer.onCall = nullptr;
        doomed.reset();
    };
    doomed->setBounds({0, 0, 3, 3});
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(log, (Log {"killer:D.movedOrResized 01", "killer:D.beingDeleted", "after:D.beingDeleted"}));
}

TEST(ComponentTree, DeletionInsideAnyCallbackStopsTheRest)
{
    // Each trigger makes its callback happen on the child. The bounds are picked to isolate one
    // notice: {0, 0, 9, 9} keeps the position and so only resizes, while {4, 4, 0, 0} keeps the
    // empty size and so only moves.
    const std::vector<std::pair<std::string, std::function<void(Component&, Component&)>>> triggers = {
        {"parentHierarchyChanged", [](Component& p, Component& c) { p.addAndMakeVisible(c); }},
        {"visibilityChanged", [](Component&, Component& c) { c.setVisible(false); }},
        {"enablementChanged", [](Component&, Component& c) { c.setEnabled(false); }},
        {"lookAndFeelChanged", [](Component&, Component& c) { c.sendLookAndFeelChange(); }},
        {"resized", [](Component&, Component& c) { c.setBounds({0, 0, 9, 9}); }},
        {"moved", [](Component&, Component& c) { c.setBounds({4, 4, 0, 0}); }},
        {"broughtToFront", [](Component&, Component& c) { c.toFront(false); }},
        {"colourChanged", [](Component&, Component& c) { c.setColour(1, Colour(0xFF000001)); }},
    };
    for (const auto& [callback, trigger] : triggers) {
        Log log;
        Component parent("P");
        // Held by a raw pointer because the child deletes itself from inside its callback.
        auto* child = new LoggingComponent("C", log);
        LoggingComponent grandChild("G", log);
        LoggingListener listener("l", log);
        // In this case the trigger does the adding, so the child must still be without a parent.
        if (callback != "parentHierarchyChanged")
            parent.addAndMakeVisible(*child);
        child->addAndMakeVisible(grandChild);
        child->addComponentListener(&listener);
        log.clear();
        // Armed after set-up, since addAndMakeVisible runs some of the same callbacks and would
        // delete the child too early.
        child->onNextCallback = callback;
        child->onNext = [child] { delete child; };
        trigger(parent, *child);
        // After the callback that deleted it come only the deletion's own notices.
        const auto at = std::find(log.begin(), log.end(), "C." + callback);
        // This must stop the test: the next line steps past the found entry, which is not allowed
        // from the end of the log.
        ASSERT_NE(at, log.end()) << callback;
        EXPECT_EQ(Log(at + 1, log.end()), (Log {"l:C.beingDeleted", "G.parentHierarchyChanged"})) << callback;
        EXPECT_EQ(parent.getNumChildComponents(), 0) << callback;
        EXPECT_EQ(grandChild.getParentComponent(), nullptr);
    }
}

TEST(ComponentTree, HitTestingFollowsClickFlagsAndTheTopmostChild)
{
    Component parent, lower, upper, hidden;
    parent.setBounds({0, 0, 100, 100});
    parent.setVisible(true);
    lower.setBounds({10, 10, 50, 50});
    upper.setBounds({30, 30, 50, 50});
    hidden.setBounds({0, 0, 100, 100});
    parent.addAndMakeVisible(lower);
    parent.addAndMakeVisible(upper);
    // hidden covers the whole parent and lies on top, but addChildComponent does not show it. If
    // invisible children were hit, it would win the queries below.
    parent.addChildComponent(hidden);
    EXPECT_EQ(parent.getComponentAt(40, 40), &upper);
    EXPECT_EQ(parent.getComponentAt(15, 15), &lower);
    EXPECT_EQ(parent.getComponentAt(5, 5), &parent);
    // Right and bottom edges are exclusive, so a width of 100 covers 0 to 99. The next query
    // checks that -0.5 is not rounded to 0 and taken as inside.
    EXPECT_EQ(parent.getComponentAt(100, 5), nullptr);
    EXPECT_EQ(parent.getComponentAt(Point<float> {-0.5f, 5.0f}), nullptr);

    // The first flag is for the component's own clicks, the second for those of its children.
    parent.setInterceptsMouseClicks(false, true);
    EXPECT_EQ(parent.getComponentAt(5, 5), nullptr);
    EXPECT_EQ(parent.getComponentAt(40, 40), &upper);
    // Without clicks of its own it is hit exactly over its visible children.
    EXPECT_FALSE(parent.hitTest(5, 5));
    EXPECT_TRUE(parent.hitTest(15, 15));
    // upper starts at 30 and is 50 wide, so 79 is its last pixel and 80 is outside.
    EXPECT_TRUE(parent.hitTest(79, 79));
    EXPECT_FALSE(parent.hitTest(80, 80));

    parent.setInterceptsMouseClicks(true, false);
    EXPECT_EQ(parent.getComponentAt(40, 40), &parent);
}

TEST(ComponentTree, BoundsAreClampedAndTransformedBoundsEncloseTheRotatedRectangle)
{
    Component parent, child;
    parent.addAndMakeVisible(child);
    Rectangle<int> r {1, 2, -5, 7};
    child.setBounds(r);
    EXPECT_EQ(child.getBounds(), (Rectangle<int> {1, 2, 0, 7}));

    child.setBounds({10, 20, 40, 20});
    child.setTransform(AffineTransform::rotation(0.5f));
    // The transform turns the child about its own top left corner. The expected box is therefore
    // rotated at 0,0, rounded outwards, and then shifted by the child's position of 10,20.
    const Rectangle<float> rotated = Rectangle<float> {0, 0, 40, 20}.transformedBy(AffineTransform::rotation(0.5f));
    Rectangle<int> expected = rotated.getSmallestIntegerContainer();
    expected.x += 10;
    expected.y += 20;
    EXPECT_EQ(child.getBoundsInParent(), expected);

    Component centred;
    parent.setBounds({0, 0, 101, 51});
    parent.addChildComponent(centred);
    // The odd leftover space is halved downwards: (101 - 20) / 2 gives 40 and (51 - 10) / 2 gives
    // 20.
    centred.setSizeCentred(20, 10);
    EXPECT_EQ(centred.getBounds(), (Rectangle<int> {40, 20, 20, 10}));
}

TEST(ComponentColours, FindColourInheritsFromTheRootsLookAndFeelNotTheChilds)
{
    LookAndFeel rootLaf, childLaf;
    rootLaf.setColour(0x1000100, Colour(0xFF000011));
    childLaf.setColour(0x1000100, Colour(0xFF000022));
    Component root, middle, child;
    root.addChildComponent(middle);
    middle.addChildComponent(child);
    child.setLookAndFeel(&childLaf);
    // With true the search climbs the parents for a colour set on a component and then asks the
    // root's look and feel. The root has none yet, so the default one answers, although the child
    // has its own.
    EXPECT_EQ(child.findColour(0x1000100, true).getARGB(), LookAndFeel::getDefaultLookAndFeel().findColour(0x1000100).getARGB());
    root.setLookAndFeel(&rootLaf);
    EXPECT_EQ(child.findColour(0x1000100, true).getARGB(), 0xFF000011u);
    EXPECT_EQ(child.findColour(0x1000100, false).getARGB(), 0xFF000022u);
    // A colour set on a component along the way beats the root's look and feel, but it counts just
    // for the inheriting search; with false the child's own look and feel still answers.
    middle.setColour(0x1000100, Colour(0xFF000033));
    EXPECT_EQ(child.findColour(0x1000100, true).getARGB(), 0xFF000033u);
    EXPECT_EQ(child.findColour(0x1000100, false).getARGB(), 0xFF000022u);
    EXPECT_EQ(child.findColour(0x1000204).getARGB(), 0xFFFF00FFu);
    child.setLookAndFeel(nullptr);
    root.setLookAndFeel(nullptr);
}

TEST(ComponentAccessibility, PlainHandlerDescribesTheComponent)
{
    Component c("name");
    // The handler reads the component when asked, so texts set later show up in it. The title
    // falls back to the component's name while no title is set.
    auto handler = c.createAccessibilityHandler();
    EXPECT_EQ(handler->getRole(), 23);
    EXPECT_EQ(handler->getTitle(), "name");
    c.setTitle("title");
    c.setDescription("what");
    c.setHelpText("help");
    EXPECT_EQ(handler->getTitle(), "title");
    EXPECT_EQ(handler->getDescription(), "what");
    EXPECT_EQ(handler->getHelp(), "help");
    EXPECT_TRUE(handler->isEnabled());
    Component parent;
    parent.addChildComponent(c);
    // c itself is never disabled: the handler reports the state including its parents.
    parent.setEnabled(false);
    EXPECT_FALSE(handler->isEnabled());
    int pressed = 0;
    handler->addAction(0, [&] { ++pressed; });
    // A second action under the same key replaces the first, so one press gives 10, not 1 or 11.
    handler->addAction(0, [&] { pressed += 10; });
    handler->getActions().at(0)();
    EXPECT_EQ(pressed, 10);
}

} // namespace
