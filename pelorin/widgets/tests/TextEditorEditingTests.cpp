#include "EditorFixture.h"

#include "testsupport/ThreadCpuClock.h"

#include <clocale>
#include <functional>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// Modifier bits for key(); ctrlCmd sets two of them at once.
constexpr int shift = 1, ctrlCmd = 2 | 8, alt = 4;

using Editing = EditorFixture;

TEST_F(Editing, PositionsCountCodePointsNotBytes)
{
    editor->setText("a\xC3\xA9", false); // aé
    EXPECT_EQ(editor->getTotalNumChars(), 2);
    editor->moveCaretTo(1, false);
    // Six bytes but two characters go in at position 1, so the caret ends at 3 and é moves to 3.
    type("\xE6\x97\xA5\xE6\x9C\xAC"); // 日本
    EXPECT_EQ(editor->getCaretPosition(), 3);
    EXPECT_EQ(editor->getText(), "a\xE6\x97\xA5\xE6\x9C\xAC\xC3\xA9");
    editor->setSelection(1, 3);
    EXPECT_EQ(editor->getSelectedText(), "\xE6\x97\xA5\xE6\x9C\xAC");
}

TEST_F(Editing, LineFeedsLeaveSingleLineInsertionsButNotSetText)
{
    struct Case {
        bool multiLine;
        std::string inserted, expected;
    };
    // Only the line feed is dropped in single-line mode; the carriage return of "\r\n" stays.
    const Case cases[] = {
        {false, "a\nb", "ab"},
        {false, "a\r\nb", "a\rb"},
        {true, "a\nb", "a\nb"},
    };
    for (const Case& c : cases) {
        editor->setText({}, false);
        editor->setMultiLine(c.multiLine);
        editor->insertTextAtCaret(c.inserted, false);
        EXPECT_EQ(editor->getText(), c.expected) << c.inserted;
    }
    editor->setMultiLine(false);
    // setText does not filter, so a single-line editor can hold a line feed.
    editor->setText("a\nb", false);
    EXPECT_EQ(editor->getText(), "a\nb");
}

TEST_F(Editing, MalformedTextFromOutsideBecomesReplacementCharacters)
{
    // Four bytes give four characters: 0xFF can start no sequence and 0xC3 lacks its second byte,
    // so each becomes U+FFFD.
    clipboard.next = std::string("x\xFF" "y\xC3", 4); // a stray byte and a cut-short sequence
    editor->paste();
    EXPECT_EQ(editor->getText(), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
    EXPECT_EQ(editor->getTotalNumChars(), 4);
    // A line has one x position before each character and one after the last, hence 5 for 4
    // characters.
    EXPECT_EQ(editor->getLines()[0].xPositions.size(), 5u) << "layout counts the same characters";
    // UTF-8 does not allow surrogates. How many replacement characters result is left open here;
    // the text and the layout just have to agree on the count.
    editor->setText("\xED\xA0\x80", false); // an encoded surrogate
    EXPECT_EQ(editor->getTotalNumChars(), editor->getLines()[0].end);
}

TEST_F(Editing, SetTextOfTheSameBytesIsANoOpAndOtherwiseClampsTheCaret)
{
    int changes = 0;
    editor->onTextChanged = [&] { ++changes; };
    type("abc");
    ASSERT_EQ(changes, 1);
    // Identical text sends no change, although notification is asked for, and keeps the undo step.
    // Different text, below, empties the history and pulls caret and anchor from 3 back to the new
    // length, 2.
    editor->setText("abc", true);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(editor->getNumUndoSteps(), 1u);
    editor->moveCaretTo(3, false);
    editor->setText("xy", true);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(editor->getCaretPosition(), 2);
    EXPECT_EQ(editor->getSelectionAnchor(), 2);
    EXPECT_EQ(editor->getNumUndoSteps(), 0u);
}

TEST_F(Editing, TypingGroupsDecideWhatOneUndoRestores)
{
    struct Case {
        const char* name;
        std::function<void(EditorFixture&)> act;
        std::string afterOneUndo;
    };
    // Each row starts from "start" with the caret at its end, and one undo takes back just the
    // last group. In the caret row the text is "startacb" before the undo, which removes only the
    // c. In the select-all row, x replaces everything, yet the undo brings back "start" because
    // deletion and typing share the open group.
    const std::vector<Case> cases {
        {"abc is one step", [](EditorFixture& f) { f.type("a"); f.type("b"); f.type("c"); }, "start"},
        {"a caret move splits",
         [](EditorFixture& f) {
             f.type("ab");
             f.key(KeyPress::leftKey);
             f.type("c");
         },
         "startab"},
        {"backspace joins the typing",
         [](EditorFixture& f) {
             f.type("abc");
             f.key(KeyPress::backspaceKey);
         },
         "start"},
        {"select all by key keeps the group open",
         [](EditorFixture& f) {
             f.type("abc");
             f.key('A', ctrlCmd);
             f.type("x");
         },
         "start"},
        {"a paste is a step of its own",
         [](EditorFixture& f) {
             f.type("ab");
             f.clipboard.next = "P";
             f.editor->paste();
         },
         "startab"},
    };
    for (const Case& c : cases) {
        // After a row that was undone to "start" this is a no-op and leaves a redo step behind,
        // which the row's first edit then drops.
        editor->setText("start", false);
        editor->moveCaretTo(5, false);
        c.act(*this);
        EXPECT_TRUE(editor->undo()) << c.name;
        EXPECT_EQ(editor->getText(), c.afterOneUndo) << c.name;
    }
}

TEST_F(Editing, TheHistoryHoldsTwoHundredStepsAndANewEditEmptiesRedo)
{
    clipboard.next = "p";
    // Each paste is a step, so the 201st pushes out the oldest. 200 undos then stop at "p", not at
    // the empty text.
    for (int i = 0; i < 201; ++i)
        editor->paste();
    int undone = 0;
    while (editor->undo())
        ++undone;
    EXPECT_EQ(undone, 200);
    EXPECT_EQ(editor->getText(), "p") << "the state before the first paste is lost";
    EXPECT_TRUE(editor->redo());
    EXPECT_EQ(editor->getText(), "pp");
    // 199 steps can still be redone at this point; a single typed character discards them all.
    type("x");
    EXPECT_EQ(editor->getNumRedoSteps(), 0u);
    EXPECT_FALSE(editor->redo());
}

TEST_F(Editing, ReadOnlyAndDisabledEditorsRefuseEdits)
{
    // Leaves one undo step, so that undo() below is refused because of the editor's state and not
    // for lack of history.
    type("ab");
    for (const bool disable : {false, true}) {
        if (disable) {
            // Read-only is lifted first so that the second pass tests disabling alone.
            editor->setReadOnly(false);
            editor->setEnabled(false);
        } else {
            editor->setReadOnly(true);
        }
        editor->insertTextAtCaret("zz", false);
        EXPECT_FALSE(editor->textInput("q"));
        EXPECT_FALSE(editor->undo());
        EXPECT_EQ(editor->getText(), "ab");
        EXPECT_TRUE(key('Q')) << "printable keys still count as used";
    }
}

TEST_F(Editing, ClipboardBytesArePassedExactlyAndPasswordsNeverCopied)
{
    editor->setText("h\xC3\xA9llo", false);
    // Three characters, four bytes: é takes two. The selection survives the copy, so the cut below
    // takes the same text.
    editor->setSelection(0, 3);
    EXPECT_TRUE(key('C', ctrlCmd));
    ASSERT_EQ(clipboard.copies.size(), 1u);
    EXPECT_EQ(clipboard.copies[0], "h\xC3\xA9l");
    EXPECT_TRUE(key('X', ctrlCmd));
    EXPECT_EQ(editor->getText(), "lo");

    TextEditor password("pw", 0x2022);
    password.setText("secret", false);
    password.selectAll();
    password.copy();
    password.cut();
    // Both entries come from the copy and the cut in the plain editor. The refused cut must not
    // delete the text either.
    EXPECT_EQ(clipboard.copies.size(), 2u);
    EXPECT_EQ(password.getText(), "secret");
    clipboard.next = "new";
    // The text is still all selected, so the paste replaces it. The display shows one bullet per
    // character, and accessibility gets an empty value in place of the password.
    password.paste();
    EXPECT_EQ(password.getText(), "new");
    EXPECT_EQ(password.getDisplayText(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_EQ(password.createAccessibilityHandler()->getValue(), "");
    EXPECT_EQ(editor->createAccessibilityHandler()->getValue(), "lo");
}

TEST_F(Editing, AFailingClipboardPastesNothingOrDeletesTheSelectionAsAStep)
{
    // An empty string stands for a clipboard that yields nothing. With no selection that records
    // no undo step; with "ab" selected, the deletion is one step.
    clipboard.next.clear();
    editor->setText("abc", false);
    editor->paste();
    EXPECT_EQ(editor->getNumUndoSteps(), 0u);
    editor->setSelection(0, 2);
    editor->paste();
    EXPECT_EQ(editor->getText(), "c");
    EXPECT_TRUE(editor->undo());
    EXPECT_EQ(editor->getText(), "abc");
}

TEST_F(Editing, WordBoundaries)
{
    struct Case {
        const char* text;
        int from, start, end;
    };
    // The start search skips any non-word characters before the caret and then the word before
    // them: from 6 in "hello world" it passes the space and reaches 0. The end search mirrors it,
    // from 5 to 11. Underscores, digits and accented letters belong to words, a dot does not, so
    // "a.b" from 3 stops at 2.
    const Case cases[] = {
        {"hello world", 8, 6, 11}, {"hello world", 6, 0, 11}, {"hello world", 11, 6, 11},
        {"hello world", 5, 0, 11}, {"hello world", 0, 0, 5},  {"foo_bar9", 8, 0, 8},
        {"a.b", 3, 2, 3},          {"na\xC3\xAFve x", 5, 0, 7}, {"", 0, 0, 0},
        {"  ", 1, 0, 2},
    };
    for (const Case& c : cases) {
        editor->setText(c.text, false);
        EXPECT_EQ(editor->findWordStart(c.from), c.start) << c.text << " from " << c.from;
        EXPECT_EQ(editor->findWordEnd(c.from), c.end) << c.text << " from " << c.from;
    }
}

TEST_F(Editing, TurkishLettersAndShortcutsUnderTheTurkishLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the returned string, so the name is copied before the
    // locale changes.
    const std::string saved = old ? old : "C";
    ::setenv("LIRVO_LANG", "tr", 1);
    std::setlocale(LC_ALL, "tr_TR.UTF-8");

    // Turkish pairs i with İ and ı with I, so any case mapping by locale would alter these
    // letters. Each is one character, though two of them take two bytes.
    for (const char* letter : {"i", "I", "\xC4\xB1", "\xC4\xB0"}) { // i I ı İ
        editor->setText({}, false);
        EXPECT_TRUE(editor->textInput(letter));
        EXPECT_EQ(editor->getText(), letter);
        EXPECT_EQ(editor->getCaretPosition(), 1);
    }
    editor->setText("k\xC4\xB1l\xC4\xB1\xC3\xA7 \xC4\xB0zmir", false); // kılıç İzmir
    // The second word starts after five letters and a space, at 6, and the text ends at 11; in
    // bytes it is 15 long.
    EXPECT_EQ(editor->findWordStart(11), 6);
    EXPECT_TRUE(key('A', ctrlCmd));
    EXPECT_TRUE(key('C', ctrlCmd));
    EXPECT_EQ(clipboard.copies.back(), editor->getText());
    EXPECT_TRUE(key('X', ctrlCmd));
    EXPECT_EQ(editor->getText(), "");
    clipboard.next = "\xC4\xB0i";
    EXPECT_TRUE(key('V', ctrlCmd));
    EXPECT_EQ(editor->getText(), "\xC4\xB0i");
    EXPECT_TRUE(key('Z', ctrlCmd));
    EXPECT_EQ(editor->getText(), "");
    EXPECT_TRUE(key('Y', ctrlCmd));
    EXPECT_EQ(editor->getText(), "\xC4\xB0i");

    // The locale belongs to the whole process, so later tests would inherit it. The checks above
    // are EXPECTs, which do not return early, so this line is reached even when one fails.
    std::setlocale(LC_ALL, saved.c_str());
    ::unsetenv("LIRVO_LANG");
}

TEST_F(Editing, WordSearchOverAHundredThousandCharacterWordWalksOnce)
{
    editor->setText(std::string(100000, 'w'), false);
    editor->moveCaretTo(100000, false);
    // This thread's processor time, which a busy machine does not stretch: one walk takes a millisecond or
    // so, a scan per character minutes.
    const auto start = lirvo::testing::ThreadCpuClock::now();
    // The caret is at the end of a single word, so one word move to the left has to cross all
    // 100000 characters.
    EXPECT_TRUE(key(KeyPress::leftKey, alt));
    const auto took = lirvo::testing::ThreadCpuClock::now() - start;
    EXPECT_EQ(editor->getCaretPosition(), 0);
    EXPECT_LT(took, std::chrono::seconds(2)) << "a scan per character would take minutes";
}

} // namespace
