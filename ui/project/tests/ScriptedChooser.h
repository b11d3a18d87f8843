#pragma once

#include "pelorin/platform/x11/FileDialogProvider.h"

#include <optional>
#include <string>
#include <vector>

namespace lirvo::test {

// Answers the choosers from a script and keeps what they were asked.
struct ScriptedChooser : pelorin::x11::FileDialogProvider {
    std::vector<pelorin::x11::FileDialogRequest> asked;
    std::vector<std::optional<std::string>> answers;
    pelorin::x11::FileDialogResult run(const pelorin::x11::FileDialogRequest& request) override
    {
        asked.push_back(request);
        pelorin::x11::FileDialogResult result;
        if (!answers.empty()) {
            result.path = answers.front();
            answers.erase(answers.begin());
        }
        return result;
    }
};

} // namespace lirvo::test
