#pragma once

#include "ui/workspace/tests/MainFixture.h"

#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/platform/x11/FileDialogProvider.h"

#include <optional>
#include <string>
#include <vector>

namespace lirvo::test {

// Answers every file dialog with the next scripted path (none: a cancel) and keeps what it was asked.
struct ScriptedDialogs final : pelorin::x11::FileDialogProvider {
    std::vector<std::optional<std::string>> answers;
    std::vector<pelorin::x11::FileDialogRequest> asked;
    pelorin::x11::FileDialogResult run(const pelorin::x11::FileDialogRequest& request) override
    {
        // Noted before the answer is looked up, so a cancelled dialog can be inspected too.
        asked.push_back(request);
        if (answers.empty())
            return {};
        // Copied out, since the erase below would invalidate a reference to the front element.
        auto answer = answers.front();
        answers.erase(answers.begin());
        return {answer, {}};
    }
};

class MainWindowContentTest : public MainComponentTest {
protected:
    void SetUp() override
    {
        MainComponentTest::SetUp();
        auto provider = std::make_unique<ScriptedDialogs>();
        // Taken before the move, which gives the object away; from then on this pointer only
        // observes it.
        dialogs = provider.get();
        pelorin::native::setFileDialogProvider(std::move(provider));
        main->quit = [this] { ++quits; };
        main->messageHook = [this](const std::string& title, const std::string& text) {
            messages.push_back(title + ": " + text);
        };
    }
    void TearDown() override
    {
        pelorin::native::setFileDialogProvider(nullptr);
        MainComponentTest::TearDown();
    }
    const pelorin::PopupMenu::Item* findItem(pelorin::PopupMenu& menu, const std::string& label)
    {
        for (const auto& item : menu.getItems())
            if (item.text == label)
                return &item;
        return nullptr;
    }
    // Builds menu `index` and runs the item labelled `label`; false when there is none.
    bool run(int index, const std::string& label)
    {
        pelorin::PopupMenu menu = main->getMenuForIndex(index, "");
        const pelorin::PopupMenu::Item* item = findNested(menu, label);
        // A label that is found but has no action also gives false.
        if (item == nullptr || !item->action)
            return false;
        item->action();
        return true;
    }
    // Searches depth first: an item's own label is tested before its submenu, so the first match
    // in menu order wins.
    static const pelorin::PopupMenu::Item* findNested(const pelorin::PopupMenu& menu, const std::string& label)
    {
        for (const auto& item : menu.getItems()) {
            if (item.text == label)
                return &item;
            if (item.subMenu)
                if (const auto* found = findNested(*item.subMenu, label))
                    return found;
        }
        return nullptr;
    }
    ScriptedDialogs* dialogs = nullptr;
    int quits = 0;
    std::vector<std::string> messages;
};

} // namespace lirvo::test
