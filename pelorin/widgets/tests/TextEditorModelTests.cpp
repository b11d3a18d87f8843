#include "pelorin/graphics/tests/TextFixture.h"
#include "pelorin/gui/Clipboard.h"
#include "pelorin/widgets/TextEditor.h"
#include "WidgetTestSupport.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace pelorin;
using pelorin::testing::hexOfBytes;

namespace {

std::string stateOf(const TextEditor& e)
{
    const std::string h = hexOfBytes(e.getText());
    return (h.empty() ? "-" : h) + " " + std::to_string(e.getCaretPosition()) + " " + std::to_string(e.getSelectionAnchor())
           + " " + std::to_string(e.getSelectionEnd()) + " " + std::to_string(e.getNumUndoSteps()) + " "
           + std::to_string(e.getNumRedoSteps());
}

constexpr int shift = 1, ctrlCmd = 2 | 8, alt = 4;
using Key = std::array<int, 2>;

// One script for the python model and the editor's state after each of its lines.
struct ModelRun {
    std::string script;
    std::vector<std::string> states;
    std::mt19937 random {57};

    std::size_t pick(std::size_t n) { return std::size_t(random() % n); }

    // A fresh editor's state, then random typing, setText, clipboard text and keys.
    void drive(TextEditor& editor, const std::string& resetLine, const std::vector<std::string>& pieces,
               const std::vector<Key>& keys)
    {
        const auto randomText = [&] {
            std::string t;
            for (std::size_t i = 0, n = pick(5); i < n; ++i)
                t += pieces[pick(pieces.size())];
            return t;
        };
        copyTextToClipboard({});
        script += resetLine + "\n";
        states.push_back(stateOf(editor));
        for (std::size_t step = 0, steps = 5 + pick(25); step < steps; ++step) {
            const std::size_t kind = pick(10);
            if (kind < 3) {
                const std::string t = pieces[pick(pieces.size())];
                editor.insertTextAtCaret(t, true);
                script += "T " + hexOfBytes(t) + "\n";
            } else if (kind == 3) {
                const std::string t = randomText();
                editor.setText(t, false);
                script += "S " + hexOfBytes(t) + "\n";
            } else if (kind == 4) {
                const std::string t = randomText();
                copyTextToClipboard(t);
                script += "C " + hexOfBytes(t) + "\n";
            } else {
                const Key& k = keys[pick(keys.size())];
                editor.keyPressed(KeyPress(k[0], ModifierKeys(k[1])));
                script += "K " + std::to_string(k[0]) + " " + std::to_string(k[1]) + "\n";
            }
            states.push_back(stateOf(editor));
        }
    }

    void expectTheModelAgrees() const
    {
        const auto result = lirvo::testing::runProcess(
            {lirvo::testing::python3(), std::string(WIDGETS_MODELS_DIR) + "/text_editor_keys.py"}, script);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto expected = lirvo::testing::splitLines(result.out);
        ASSERT_EQ(expected.size(), states.size());
        const auto scriptLines = lirvo::testing::splitLines(script);
        int mismatches = 0;
        for (std::size_t i = 0; i < states.size() && mismatches < 5; ++i) {
            if (states[i] != expected[i]) {
                ++mismatches;
                ADD_FAILURE() << "after '" << scriptLines[i] << "' (line " << i << "): editor " << states[i]
                              << ", model " << expected[i];
            }
        }
    }
};

const std::vector<Key> editingKeys {
    {0x10008, 0}, {0x10008, ctrlCmd}, {0x10008, alt}, {0x1007F, 0}, {0x1007F, alt}, {0x10009, 0},
    {0x1000D, 0}, {0x1000D, shift}, {0x10102, 0}, {0x10102, shift}, {0x10103, 0}, {0x10103, ctrlCmd | shift},
    {0x10106, 0}, {0x10106, shift}, {0x10106, alt}, {0x10106, alt | shift}, {0x10106, ctrlCmd},
    {0x10107, 0}, {0x10107, shift}, {0x10107, alt}, {0x10107, ctrlCmd | shift}, {'A', ctrlCmd},
    {'C', ctrlCmd}, {'X', ctrlCmd}, {'V', ctrlCmd}, {'Z', ctrlCmd}, {'Z', ctrlCmd | shift}, {'Y', ctrlCmd},
};

// Random runs of keys, typing, clipboard text, paste, undo, redo and setText, compared step by step
// with the python model of the key rules.
TEST(TextEditorKeyModel, TenThousandRandomSequencesAgreeWithThePythonModel)
{
    const std::vector<std::string> pieces {"a", "b", " ", "_", ".", "\xC3\xA9", "\xE6\x97\xA5", "\xC4\xB0", "\xC4\xB1", "xy", "\n"};
    setClipboardProvider(nullptr);
    ModelRun run;
    for (int s = 0; s < 10000; ++s) {
        const bool multiLine = run.random() % 2 == 0;
        TextEditor editor("model");
        editor.setMultiLine(multiLine, false);
        editor.setSize(200, 40);
        run.drive(editor, std::string("R ") + (multiLine ? "1" : "0"), pieces, editingKeys);
    }
    run.expectTheModelAgrees();
}

// The same with the layout in play: word-wrapped and masked lines on the box face, where Home, End,
// Up and Down follow the laid-out lines, and a run of Up and Down keeps its x.
TEST(TextEditorKeyModel, WrappedAndMaskedLinesAgreeWithThePythonModel)
{
    // Spaces to break at, a tab, the kerned pair, Turkish and CJK letters from the face.
    const std::vector<std::string> pieces {"a", "b", " ", "word ", "AV", "A", "V", "\t", "\xC4\xB0", "\xC4\xB1",
                                           "\xE4\xB8\x81", "\n", "Wide words "};
    std::vector<Key> keys = editingKeys;
    for (const int flags : {0, shift, 0, shift})
        for (const int code : {0x10108, 0x10109})
            keys.push_back({code, flags});
    keys.push_back({'B', 0}); // used, and ends a run of Up and Down
    setClipboardProvider(nullptr);
    ModelRun run;
    const int widths[] = {70, 120, 210}; // text widths 60, 110 and 200
    for (int s = 0; s < 3000; ++s) {
        const bool multiLine = run.random() % 4 != 0, wrap = run.random() % 3 != 0;
        const int width = widths[run.pick(3)];
        const std::uint32_t mask = run.random() % 5 == 0 ? '*' : 0;
        TextEditor editor("model", mask);
        editor.setFont(Font(fixture::boxTypeface(), 20.0f, Font::plain));
        editor.setMultiLine(multiLine, wrap);
        editor.setSize(width, 200);
        run.drive(editor,
                  std::string("L ") + (multiLine ? "1 " : "0 ") + (wrap ? "1 " : "0 ") + std::to_string(width - 10) + " "
                      + std::to_string(mask),
                  pieces, keys);
    }
    run.expectTheModelAgrees();
}

} // namespace
