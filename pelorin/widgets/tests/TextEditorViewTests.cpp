/*
 * Checks a text editor's line layout, caret geometry, scrolling, input handling and painting
 * against exact numbers. Most tests share a fixture's editor: they set its mode and size, load
 * text, send a key, mouse or wheel event, then read back the caret, selection, scroll offset or
 * pixels. The numbers rest on a box font with known widths, 20 px high unless a test sets another,
 * and on a text origin at (5, 4). Mode, size and text have to be in place before positions are
 * read, because wrapping and scrolling depend on them. The last test builds its own editors, since
 * its callbacks delete them.
 */
#include "EditorFixture.h"
#include "RecordingContext.h"

#include <cmath>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// Modifier bits passed as key flags. ctrlCmd sets bits 2 and 8 together (value 10), so a case
// using it sends both modifiers at once.
constexpr int shift = 1, ctrlCmd = 2 | 8, alt = 4;

using View = EditorFixture;

// A half-open range of character positions. A line feed that ends a line belongs to neither
// neighbour, so "ab\ncd" gives 0-2 and 3-5, while the space at a wrap stays with the line before
// it, as in 0-6 and 6-11.
struct LineSpan {
    int start, end;
};

TEST_F(View, LinesOfParagraphsAndWrapping)
{
    struct Case {
        const char* name;
        bool multiLine;
        int width; // editor width; text width is width - 10
        std::string text;
        std::vector<LineSpan> lines;
    };
    // A break falls back to the last space when there is one: "hello world" overflows 95 px at
    // position 7 and is cut at 6. Without a space the word itself is cut, and every line takes at
    // least one character even when the text width is negative, as with an editor 1 px wide.
    const std::vector<Case> cases {
        {"empty", true, 110, "", {{0, 0}}},
        {"two paragraphs", true, 400, "ab\ncd", {{0, 2}, {3, 5}}},
        {"trailing line feed", true, 400, "ab\n", {{0, 2}, {3, 3}}},
        {"single line keeps the line feed", false, 400, "ab\ncd", {{0, 5}}},
        // 'hello w' is 88 px and 'hello wo' 103 px on the box face at 20 px: a 95 px text area.
        {"wrap after the space", true, 105, "hello world", {{0, 6}, {6, 11}}},
        {"one pixel wide", true, 1, "abc", {{0, 1}, {1, 2}, {2, 3}}},
        {"a long word is cut", true, 42, "aaaa", {{0, 2}, {2, 4}}},
        {"a character wider than the line still makes a line", true, 20, "aa", {{0, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        // The second argument turns wrapping on; tests that want lines to break at line feeds
        // alone pass false.
        editor->setMultiLine(c.multiLine, true);
        editor->setSize(c.width, 200);
        editor->setText(c.text, false);
        const auto& lines = editor->getLines();
        // Has to be fatal: the loop below indexes the expected lines by the actual count.
        ASSERT_EQ(lines.size(), c.lines.size()) << c.name;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].start, c.lines[i].start) << c.name << " line " << i;
            EXPECT_EQ(lines[i].end, c.lines[i].end) << c.name << " line " << i;
            // Line tops are relative to the text, not the component, so the first is 0 although
            // the caret on it is drawn at y 4.
            EXPECT_FLOAT_EQ(lines[i].y, 20.0f * float(i)) << c.name;
        }
    }
}

TEST_F(View, EmptyTextCaretSitsAtTheTextOrigin)
{
    const Rectangle<float> caret = editor->getCaretRectangle();
    EXPECT_FLOAT_EQ(caret.x, 5.0f); // border 1 + indent 4
    EXPECT_FLOAT_EQ(caret.y, 4.0f); // border 1 + indent 3
    EXPECT_FLOAT_EQ(caret.width, 1.5f);
    EXPECT_FLOAT_EQ(caret.height, 20.0f);
}

// Position 6 is both the end of the first wrapped line and the start of the second. A position
// alone can't tell them apart, and the caret is expected on the second line, at y 24 rather than
// 4.
TEST_F(View, EndOnAWrappedLineShowsTheCaretAtTheNextLinesStart)
{
    editor->setMultiLine(true, true);
    editor->setSize(105, 200);
    editor->setText("hello world", false);
    editor->moveCaretTo(0, false);
    EXPECT_TRUE(key(KeyPress::endKey));
    EXPECT_EQ(editor->getCaretPosition(), 6);
    EXPECT_FLOAT_EQ(editor->getCaretRectangle().y, 4.0f + 20.0f);
}

TEST_F(View, HitTestingPicksTheNearestBoundaryAndTheEarlierOnATie)
{
    editor->setSize(400, 30);
    editor->setText("2222", false); // boundaries every 10 px from x = 5
    struct Case {
        float x;
        int position;
    };
    // Boundaries lie at 5, 15, 25, 35 and 45. x = 10 is midway between the first two and goes to
    // the earlier; 10.1 is already nearer to 15. Points beyond either end clamp to 0 or 4.
    const Case cases[] = {{5, 0}, {9.9f, 0}, {10, 0}, {10.1f, 1}, {24, 2}, {1000, 4}, {-50, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(editor->positionAt(c.x, 15), c.position) << c.x;
}

TEST_F(View, UpAndDownKeepTheDesiredX)
{
    editor->setMultiLine(true, false);
    editor->setSize(400, 200);
    // The lines cover positions 0-6, 7-9 and 10-16. From column 5 the caret drops to 9, the end of
    // the short line, then returns to column 5 of the last line, 10 + 5 = 15, so the short line
    // must not overwrite the remembered x.
    editor->setText("abcdef\nab\nabcdef", false);
    editor->moveCaretTo(5, false);
    EXPECT_TRUE(key(KeyPress::downKey));
    EXPECT_EQ(editor->getCaretPosition(), 9);
    EXPECT_TRUE(key(KeyPress::downKey));
    EXPECT_EQ(editor->getCaretPosition(), 15);
    EXPECT_TRUE(key(KeyPress::downKey));
    EXPECT_EQ(editor->getCaretPosition(), 16) << "down on the last line goes to the end";
    editor->moveCaretTo(2, false);
    // Up on the first line goes to the start of the text, mirroring down on the last line.
    EXPECT_TRUE(key(KeyPress::upKey));
    EXPECT_EQ(editor->getCaretPosition(), 0);
    EXPECT_TRUE(key(KeyPress::downKey, shift));
    EXPECT_EQ(editor->getSelectionAnchor(), 0);
}

TEST_F(View, SingleLineScrollKeepsTheCaretInsideAndJumpsBackByThirtyPercent)
{
    editor->setText(std::string(20, '2'), false); // 10 px a character; text area 100 px wide
    editor->moveCaretTo(15, false);
    // The caret at 15 is 150 px into the text. Scrolling by 150 + 2 - 100 = 52 leaves it 2 px
    // inside the right edge.
    EXPECT_FLOAT_EQ(editor->getScrollX(), 52.0f);
    editor->moveCaretTo(4, false);
    // The caret's x of 40 is left of the scroll offset 52, so the view jumps back until the caret
    // stands 30% of the width in: 40 - 30 = 10.
    EXPECT_FLOAT_EQ(editor->getScrollX(), 10.0f);
}

TEST_F(View, MultiLineScrollBringsTheCaretsLineIntoView)
{
    editor->setFont(boxFont(15));
    editor->setMultiLine(true, false);
    editor->setSize(200, 68); // text area 60 high: four lines of 15
    editor->setText("0\n1\n2\n3\n4\n5\n6\n7\n8\n9", false);
    struct Step {
        int position;
        float scrollY;
    };
    const Step steps[] = {{18, 90}, {12, 90}, {8, 60}, {0, 0}};
    for (const Step& s : steps) {
        editor->moveCaretTo(s.position, false);
        EXPECT_FLOAT_EQ(editor->getScrollY(), s.scrollY) << s.position;
    }
}

TEST_F(View, TheWheelScrollsAMultiLineEditorOrPassesOn)
{
    // Counts the wheel events that the editor hands on to its parent.
    struct Parent : Component {
        int wheels = 0;
        void mouseWheelMove(const MouseEvent&, const MouseWheelDetails&) override { ++wheels; }
    } parent;
    parent.setBounds(0, 0, 400, 300);
    parent.addAndMakeVisible(*editor);
    editor->setFont(boxFont(15));
    editor->setMultiLine(true, false);
    editor->setSize(200, 68); // text area 60 high: four lines of ten
    editor->setText("0\n1\n2\n3\n4\n5\n6\n7\n8\n9", false);
    MouseEvent e;
    MouseWheelDetails towardsUser;
    towardsUser.deltaY = -1;
    editor->mouseWheelMove(e, towardsUser);
    EXPECT_FLOAT_EQ(editor->getScrollY(), 50.0f);
    // A second notch would reach 100, but ten lines of 15 px less the 60 px area leave 90 as the
    // limit. The event still counts as used because the view moved.
    editor->mouseWheelMove(e, towardsUser);
    EXPECT_FLOAT_EQ(editor->getScrollY(), 90.0f);
    EXPECT_EQ(parent.wheels, 0);
    editor->setMultiLine(false);
    editor->mouseWheelMove(e, towardsUser);
    EXPECT_EQ(parent.wheels, 1);
}

TEST_F(View, KeysUsedOrPassedOn)
{
    struct Case {
        const char* name;
        bool multiLine, tabAsCharacter;
        int code, flags;
        bool used;
    };
    // The rows share one editor, so text inserted by one row is still there for the next; the mode
    // and the tab setting are set anew for each.
    const Case cases[] = {
        {"tab unused by default", false, false, KeyPress::tabKey, 0, false},
        {"tab as a character", false, true, KeyPress::tabKey, 0, true},
        {"tab with shift", false, true, KeyPress::tabKey, shift, false},
        {"up in a single line", false, false, KeyPress::upKey, 0, false},
        {"down in a multi-line", true, false, KeyPress::downKey, 0, true},
        {"page up", true, false, KeyPress::pageUpKey, 0, false},
        {"page down", true, false, KeyPress::pageDownKey, 0, false},
        {"printable key", false, false, 'Q', 0, true},
        {"ctrl+B", false, false, 'B', ctrlCmd, false},
        {"return without a callback", false, false, KeyPress::returnKey, 0, true},
        {"escape without a callback goes on to the window", false, false, KeyPress::escapeKey, 0, false},
    };
    for (const Case& c : cases) {
        editor->setMultiLine(c.multiLine);
        editor->setTabKeyUsedAsCharacter(c.tabAsCharacter);
        EXPECT_EQ(key(c.code, c.flags), c.used) << c.name;
    }
    int escapes = 0;
    editor->onEscapePressed = [&] { ++escapes; };
    EXPECT_TRUE(key(KeyPress::escapeKey, 0)) << "escape with a callback is the editor's";
    EXPECT_EQ(escapes, 1);
    // The callback holds a reference to the local counter, and the fixture's editor outlives this
    // function.
    editor->onEscapePressed = nullptr;
}

TEST_F(View, CaretMovementKeys)
{
    struct Case {
        const char* name;
        int selectionAnchor, caret;
        int code, flags;
        int expectAnchor, expectCaret;
    };
    // "hello world big"
    const Case cases[] = {
        {"ctrl+left goes to the start", 9, 9, KeyPress::leftKey, ctrlCmd, 0, 0},
        {"alt+left to the word start", 9, 9, KeyPress::leftKey, alt, 6, 6},
        {"alt+right to the word end", 2, 2, KeyPress::rightKey, alt, 5, 5},
        {"left collapses a selection", 3, 8, KeyPress::leftKey, 0, 3, 3},
        {"right collapses a selection", 8, 3, KeyPress::rightKey, 0, 8, 8},
        {"shift+left extends", 3, 8, KeyPress::leftKey, shift, 3, 7},
        {"ctrl+end", 1, 1, KeyPress::endKey, ctrlCmd, 15, 15},
        {"home", 7, 7, KeyPress::homeKey, 0, 0, 0},
        {"shift+end", 7, 7, KeyPress::endKey, shift, 7, 15},
    };
    editor->setSize(400, 30);
    editor->setText("hello world big", false);
    for (const Case& c : cases) {
        editor->setSelection(c.selectionAnchor, c.caret);
        EXPECT_TRUE(key(c.code, c.flags)) << c.name;
        EXPECT_EQ(editor->getSelectionAnchor(), c.expectAnchor) << c.name;
        EXPECT_EQ(editor->getCaretPosition(), c.expectCaret) << c.name;
    }
}

TEST_F(View, DeletingKeysAndNewLines)
{
    editor->setSize(400, 30);
    editor->setMultiLine(true, false);
    editor->setText("one two", false);
    editor->moveCaretTo(7, false);
    // With ctrlCmd, backspace takes the whole word before the caret but leaves the space in front
    // of it.
    EXPECT_TRUE(key(KeyPress::backspaceKey, ctrlCmd));
    EXPECT_EQ(editor->getText(), "one ");
    editor->moveCaretTo(0, false);
    EXPECT_TRUE(key(KeyPress::deleteKey));
    EXPECT_EQ(editor->getText(), "ne ");
    EXPECT_TRUE(key(KeyPress::returnKey, shift));
    EXPECT_EQ(editor->getText(), "\nne ");
    // From here a plain return calls the callback and leaves the text alone; the shifted return
    // above inserted a line feed.
    editor->setReturnKeyStartsNewLine(false);
    bool returned = false;
    editor->onReturnPressed = [&] { returned = true; };
    EXPECT_TRUE(key(KeyPress::returnKey));
    EXPECT_TRUE(returned);
    EXPECT_EQ(editor->getText(), "\nne ");
}

TEST_F(View, MouseSelectsByPositionAndByWords)
{
    editor->setSize(400, 30);
    editor->setText("hello world", false);
    window->frame();
    // Character x positions start at the text origin, so 5 is added to get component coordinates.
    // Position 8 lies inside "world", which spans 6-11.
    const float wordX = 5 + editor->getLines()[0].xPositions[8];
    window->move(wordX, 15);
    window->press(wordX, 15, 0, 0, 2);
    editor->mouseDoubleClick(MouseEvent({wordX, 15}, {}, editor.get(), editor.get(), 0, {wordX, 15}, 0, 2, false));
    window->release(wordX, 15);
    EXPECT_EQ(editor->getSelectionAnchor(), 6);
    EXPECT_EQ(editor->getCaretPosition(), 11);

    // Dragging after a double click extends by whole words, keeping the clicked word.
    const float startOfHello = 5 + editor->getLines()[0].xPositions[1];
    editor->mouseDrag(MouseEvent({startOfHello, 15}, {}, editor.get(), editor.get(), 0, {wordX, 15}, 0, 2, true));
    // Dragging back past the clicked word swaps the ends: the anchor moves to the far end of
    // "world", 11, so the word stays selected while the caret takes the start of "hello".
    EXPECT_EQ(editor->getSelectionAnchor(), 11);
    EXPECT_EQ(editor->getCaretPosition(), 0);

    // Position 5 is the boundary between "hello" and the space; a double click there is expected
    // to select both words and the gap.
    const float gapX = 5 + editor->getLines()[0].xPositions[5];
    editor->mouseDoubleClick(MouseEvent({gapX, 15}, {}, editor.get(), editor.get(), 0, {gapX, 15}, 0, 2, false));
    EXPECT_EQ(editor->getSelectionAnchor(), 0);
    EXPECT_EQ(editor->getCaretPosition(), 11);

    window->press(wordX, 2, 1); // right button: nothing changes
    window->release(wordX, 2, 1);
    EXPECT_EQ(editor->getSelectionAnchor(), 0);

    const float startX = 5 + editor->getLines()[0].xPositions[1];
    window->move(startX, 2); // single line: any height hits the line
    window->press(startX, 2);
    // The line covers y 4 to 24, so the press at 2 and the release at 29 both miss it vertically,
    // yet x alone decides the positions 1 and 8.
    window->move(wordX, 29);
    window->release(wordX, 29);
    EXPECT_EQ(editor->getSelectionAnchor(), 1);
    EXPECT_EQ(editor->getCaretPosition(), 8);
}

// The drawn boxes of the box face start 1 px (50 units at 20 px) after each glyph's x.
int leftEdgeOfLastBox(const Image& image, int row, int fromX)
{
    // Each change from dark to lit marks a new box, so the last one seen is the left edge of the
    // final glyph. Returns -1 when no pixel in the row is bright enough.
    int last = -1;
    bool lit = false;
    for (int x = fromX; x < image.getWidth(); ++x) {
        const bool now = image.getPixelAt(x, row).getRed() > 128;
        if (now && !lit)
            last = x;
        lit = now;
    }
    return last;
}

TEST_F(View, TheCaretSitsOnTheDrawnGlyphs)
{
    editor->setColour(TextEditor::ColourIds::text, Colour(0xFFFFFFFF));
    editor->setSize(400, 30);
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text ends in "a", whose box is the one measured. The last literal is split because a
    // hex escape would otherwise swallow the "a" as another digit.
    const Case cases[] = {
        {"tab", "x\ta"},
        {"carriage return", "x\ra"},
        {"single-line line feed", "x\na"},
        {"kerned pair", "AVa"},
        {"fallback characters", "x\xE6\x97\xA5\xE6\x9C\xAC" "a"},
    };
    for (const Case& c : cases) {
        editor->setText(c.text, false);
        editor->repaint();
        window->frame();
        const auto& line = editor->getLines()[0];
        // The last character's left x, not the end of the text, is what its box must line up with.
        const int last = editor->getTotalNumChars() - 1;
        const float caretX = 5 + line.xPositions[std::size_t(last)];
        // Baseline at 4 + 20 × 0.75 = 19; lower-case boxes reach 10 px above it.
        const int edge = leftEdgeOfLastBox(window->image(), 15, 5);
        EXPECT_NEAR(float(edge), caretX + 1.0f, 1.0f) << c.name;
    }
}

// Each line that can show reaches the renderer as one run of its own glyphs (drawn from the glyph
// cache, not as outlines); lines above and below the component are never handed on.
TEST_F(View, OnlyTheVisibleLinesPaintEachAsOneGlyphRun)
{
    editor->setMultiLine(true, false);
    editor->setSize(400, 100); // text area from y 4, 92 high; lines 20 high
    std::string text;
    std::vector<std::size_t> lengths;
    for (int k = 0; k < 30; ++k) {
        lengths.push_back(std::size_t(k % 5 + 1));
        text += std::string(lengths.back(), 'a') + (k + 1 < 30 ? "\n" : "");
    }
    editor->setText(text, false);
    MouseWheelDetails wheel;
    wheel.deltaY = -1;
    editor->mouseWheelMove(MouseEvent(), wheel);
    ASSERT_FLOAT_EQ(editor->getScrollY(), 50.0f);

    Image image(Image::ARGB, 400, 100);
    RecordingContext context(image);
    {
        Graphics g(context);
        editor->paint(g);
    }
    std::vector<std::size_t> runs;
    int fills = 0;
    for (const auto& r : context.log) {
        if (r.kind == "text")
            runs.push_back(r.glyphs);
        else
            ++fills;
    }
    // Line k's top is 4 + 20k - 50: lines 0 and 1 end above the top, line 2 is cut by it, line 7 starts
    // at 94 and line 8 below the bottom.
    const std::vector<std::size_t> expected(lengths.begin() + 2, lengths.begin() + 8);
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(fills, 1) << "only the background is filled";
}

TEST_F(View, PaintingShowsPlaceholderSelectionAndCaretByState)
{
    // Highlight, caret and placeholder each get a colour channel of their own, so one channel of a
    // pixel tells which was drawn.
    editor->setColour(TextEditor::ColourIds::highlight, Colour(0xFF0000FF));
    editor->setColour(TextEditor::ColourIds::caret, Colour(0xFF00FF00));
    editor->setSize(400, 30);
    editor->setTextToShowWhenEmpty("Name", Colour(0xFFFF0000));
    window->frame();
    // Takes the strongest red along the row, so the test needn't know where the placeholder's
    // glyphs fall.
    const auto reddest = [&] {
        int best = 0;
        for (int x = 0; x < 400; ++x)
            best = std::max<int>(best, window->image().getPixelAt(x, 15).getRed());
        return best;
    };
    EXPECT_GT(reddest(), 200) << "placeholder shown while empty and unfocused";
    editor->grabKeyboardFocus();
    editor->repaint();
    window->frame();
    EXPECT_LT(reddest(), 50) << "placeholder hidden while focused";
    EXPECT_EQ(window->image().getPixelAt(5, 10).getGreen(), 255) << "caret in its own colour";

    editor->setReadOnly(true);
    editor->repaint();
    window->frame();
    EXPECT_LT(window->image().getPixelAt(5, 10).getGreen(), 50) << "no caret when read-only";

    editor->setReadOnly(false);
    editor->setText("2222", false);
    editor->setSelection(0, 2);
    editor->repaint();
    window->frame();
    // The selection covers x 5 to 25 from y 4 down, so this pixel lies in it near the top edge.
    const int focusedBlue = window->image().getPixelAt(12, 5).getBlue();
    Component::clearKeyboardFocus();
    editor->repaint();
    window->frame();
    const int unfocusedBlue = window->image().getPixelAt(12, 5).getBlue();
    EXPECT_EQ(focusedBlue, 255);
    EXPECT_NEAR(unfocusedBlue, 128, 2) << "half alpha over black";
}

TEST(EditorCallbacks, ReturnEscapeAndFocusLossMayDeleteTheEditor)
{
    for (const int which : {0, 1, 2}) {
        Component top;
        Component other;
        other.setWantsKeyboardFocus(true);
        other.setBounds(0, 40, 50, 20);
        top.addAndMakeVisible(other);
        auto* editor = new TextEditor("e");
        editor->setBounds(0, 0, 100, 30);
        top.addAndMakeVisible(*editor);
        TestWindow window(top, 120, 80);
        editor->grabKeyboardFocus();
        bool ran = false;
        // The flag is set before the delete because the captures may be destroyed together with
        // the editor that stores the callback.
        const auto deleteIt = [&ran, editor] {
            ran = true;
            delete editor;
        };
        if (which == 0)
            editor->onReturnPressed = deleteIt;
        else if (which == 1)
            editor->onEscapePressed = deleteIt;
        else
            editor->onFocusLost = deleteIt;
        if (which == 2)
            other.grabKeyboardFocus();
        else
            EXPECT_TRUE(window.key(which == 0 ? KeyPress::returnKey : KeyPress::escapeKey));
        EXPECT_TRUE(ran) << which;
        // Runs what is still queued after the editor is gone, then focus is cleared before the
        // local components are destroyed.
        drain();
        Component::clearKeyboardFocus();
    }
}

} // namespace
