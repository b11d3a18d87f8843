/*
 * Builds 500 random projects in one editor, asks the panel for its rows and has a python script
 * check them. Each project becomes one line of JSON holding both the input and the rows the panel
 * made from it. The script sees all the lines in a single run, so the model shares no code with
 * the panel.
 */
#include "ui/project/tests/PanelFixture.h"

#include "pelorin/core/Json.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <random>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Random projects with every kind of row, the names a search can trip over, bins the project does not
// list, collapsed bins and the searches "OPEN", "bin" and "İ": the panel's rows against a python model.
TEST_F(PanelTest, RowsMatchAnIndependentModelOnRandomProjects)
{
    // A fixed seed makes a failing project turn up again on the next run.
    std::mt19937 random(84);
    const auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    const std::vector<std::string> words = {"OPEN", "open", "Bin", "bin", "İstanbul", "istanbul", "I", "take",
                                            "Open sesame", "BIN 2", "ı"};
    // The empty search is listed twice, so about two projects in five are built without a filter.
    const std::vector<std::string> searches = {"", "", "OPEN", "bin", "İ"};
    std::string lines;
    for (int project = 0; project < 500; ++project) {
        // The editor and panel are reused, so whatever the last project left in these containers
        // must go first, or it would leak into the next one.
        editor->mediaPool.clear();
        editor->subclips.clear();
        editor->bins.clear();
        editor->binItems.clear();
        editor->sequences.clear();
        panel->collapsedBins.clear();
        for (int n = int(random() % 3); n > 0; --n)
            editor->newSequence();
        if (!editor->sequences.empty() && random() % 2 == 0)
            editor->activateSequence(editor->sequences[random() % editor->sequences.size()].id);
        std::vector<std::int32_t> ids;
        for (int n = int(random() % 8); n > 0; --n) {
            MediaItem item;
            item.name = pick(words) + " " + std::to_string(random() % 100);
            item.path = "/m/" + std::to_string(n);
            ids.push_back(editor->mediaPool.insert(item));
        }
        for (int n = ids.empty() ? 0 : int(random() % 6); n > 0; --n)
            ids.push_back(addSubclip(ids[random() % ids.size()], 0.0, 1.0, pick(words) + " sub"));
        for (const SequenceInfo& s : editor->listSequences())
            ids.push_back(-s.id);
        const std::vector<std::string> binNames = {"Bin 1", "Bin 2", "B-roll", "İnterviews", "Gone"};
        // Names are drawn with repetition, so a project can list the same bin twice. An item's bin
        // may also be one that this project did not draw.
        for (int n = int(random() % 4); n > 0; --n)
            editor->bins.push_back(pick({"Bin 1", "Bin 2", "B-roll", "İnterviews"}));
        for (const std::int32_t id : ids)
            if (random() % 3 != 0)
                editor->binItems[id] = pick(binNames); // "Gone" is in no project's list
        for (const std::string& name : editor->bins)
            if (random() % 4 == 0)
                panel->collapsedBins.insert(name);
        panel->searchField.setText(pick(searches), false);

        Var p = Var::object();
        Var sequences = Var::array(), media = Var::array(), subclips = Var::array(), bins = Var::array(),
            collapsed = Var::array(), binItems = Var::object(), rows = Var::array();
        // Sequences are sent with their positive ids, while rows and bin entries use the negated
        // ones: sequence 2 is "-2" in `binItems`. The script has to make that link itself.
        for (const SequenceInfo& s : editor->listSequences())
            sequences.append(Var::makeObject({{"id", std::int64_t(s.id)}, {"name", s.name}, {"active", s.active}}));
        for (const MediaItem& m : editor->mediaPool.list())
            media.append(Var::makeObject({{"id", std::int64_t(m.id)}, {"name", m.name}}));
        for (const Subclip& s : editor->subclips)
            subclips.append(Var::makeObject(
                {{"id", std::int64_t(s.id)}, {"media", std::int64_t(s.mediaId)}, {"name", s.name}}));
        for (const std::string& name : editor->bins)
            bins.append(name);
        for (const std::string& name : panel->collapsedBins)
            collapsed.append(name);
        // JSON object keys are text, so the ids are written as strings here.
        for (const auto& [id, name] : editor->binItems)
            binItems.set(std::to_string(id), name);
        for (const ProjectRow& row : panel->buildRows())
            rows.append(Var::makeObject({{"id", std::int64_t(row.id)}, {"isBin", row.isBin},
                                         {"depth", std::int64_t(row.depth)}, {"name", row.name}}));
        p.set("sequences", sequences);
        p.set("media", media);
        p.set("subclips", subclips);
        p.set("bins", bins);
        p.set("collapsed", collapsed);
        p.set("binItems", binItems);
        p.set("search", panel->searchField.getText());
        p.set("rows", rows);
        // The newline separates projects.
        lines += pelorin::toJson(p) + "\n";
    }
    const auto judged = lirvo::testing::runProcess(
        {lirvo::testing::python3(), std::string(LIRVO_UI_PROJECT_TESTS_DIR) + "/build_rows_model.py"}, lines);
    // On failure the script's error output is shown, which is where to look for the mismatch.
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    // The count must match the loop's bound, so a script that stopped early cannot pass.
    EXPECT_EQ(judged.out, "checked 500\n");
}

} // namespace
} // namespace lirvo::test
