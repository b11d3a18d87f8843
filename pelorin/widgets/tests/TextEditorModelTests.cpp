#include "pelorin/gui/Clipboard.h"
#include "pelorin/widgets/TextEditor.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace pelorin;

namespace {

std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string stateOf(const TextEditor& e)
{
    const std::string h = hex(e.getText());
    return (h.empty() ? "-" : h) + " " + std::to_string(e.getCaretPosition()) + " " + std::to_string(e.getSelectionAnchor())
           + " " + std::to_string(e.getSelectionEnd()) + " " + std::to_string(e.getNumUndoSteps()) + " "
           + std::to_string(e.getNumRedoSteps());
}

// Random runs of keys, typing, clipboard text, paste, undo, redo and setText, compared step by step
// with the python model of the key rules.
TEST(TextEditorKeyModel, TenThousandRandomSequencesAgreeWithThePythonModel)
{
    constexpr int sequences = 10000;
    const std::vector<std::string> pieces {"a", "b", " ", "_", ".", "\xC3\xA9", "\xE6\x97\xA5", "\xC4\xB0", "\xC4\xB1", "xy", "\n"};
    constexpr int shift = 1, ctrlCmd = 2 | 8, alt = 4;
    const std::vector<std::array<int, 2>> keys {
        {0x10008, 0}, {0x10008, ctrlCmd}, {0x10008, alt}, {0x1007F, 0}, {0x1007F, alt}, {0x10009, 0},
        {0x1000D, 0}, {0x1000D, shift}, {0x10102, 0}, {0x10102, shift}, {0x10103, 0}, {0x10103, ctrlCmd | shift},
        {0x10106, 0}, {0x10106, shift}, {0x10106, alt}, {0x10106, alt | shift}, {0x10106, ctrlCmd},
        {0x10107, 0}, {0x10107, shift}, {0x10107, alt}, {0x10107, ctrlCmd | shift}, {'A', ctrlCmd},
        {'C', ctrlCmd}, {'X', ctrlCmd}, {'V', ctrlCmd}, {'Z', ctrlCmd}, {'Z', ctrlCmd | shift}, {'Y', ctrlCmd},
    };
    std::mt19937 random(57);
    const auto pick = [&](std::size_t n) { return std::size_t(random() % n); };
    const auto randomText = [&] {
        std::string t;
        for (std::size_t i = 0, n = pick(5); i < n; ++i)
            t += pieces[pick(pieces.size())];
        return t;
    };

    setClipboardProvider(nullptr);
    std::string script;
    std::vector<std::string> states;
    std::unique_ptr<TextEditor> editor;
    for (int s = 0; s < sequences; ++s) {
        const bool multiLine = random() % 2 == 0;
        editor = std::make_unique<TextEditor>("model");
        editor->setMultiLine(multiLine, false);
        editor->setSize(200, 40);
        copyTextToClipboard({});
        script += std::string("R ") + (multiLine ? "1" : "0") + "\n";
        states.push_back(stateOf(*editor));
        for (std::size_t step = 0, steps = 5 + pick(25); step < steps; ++step) {
            const std::size_t kind = pick(10);
            if (kind < 3) {
                const std::string t = pieces[pick(pieces.size())];
                editor->insertTextAtCaret(t, true);
                script += "T " + hex(t) + "\n";
            } else if (kind == 3) {
                const std::string t = randomText();
                editor->setText(t, false);
                script += "S " + hex(t) + "\n";
            } else if (kind == 4) {
                const std::string t = randomText();
                copyTextToClipboard(t);
                script += "C " + hex(t) + "\n";
            } else {
                const auto& k = keys[pick(keys.size())];
                editor->keyPressed(KeyPress(k[0], ModifierKeys(k[1])));
                script += "K " + std::to_string(k[0]) + " " + std::to_string(k[1]) + "\n";
            }
            states.push_back(stateOf(*editor));
        }
    }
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
            ADD_FAILURE() << "after '" << scriptLines[i] << "' (line " << i << "): editor " << states[i] << ", model "
                          << expected[i];
        }
    }
}

} // namespace
