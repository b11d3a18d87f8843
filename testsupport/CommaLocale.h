#pragma once

#include "testsupport/Process.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace lirvo::testing {

// Makes the C locale one whose decimal separator is a comma for the lifetime of the object: an installed
// German (or the given language's) one, or else one compiled into a temporary folder. active() is false
// when neither worked.
class CommaLocale {
public:
    explicit CommaLocale(const std::string& language = "de_DE")
    {
        for (const std::string& name : {language + ".UTF-8", language + ".utf8"})
            if (std::setlocale(LC_ALL, name.c_str()) != nullptr) {
                active_ = true;
                return;
            }
        folder_ = std::filesystem::temp_directory_path() / ("lirvo-comma-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        const auto compiled =
            runProcess({"localedef", "-c", "-i", language, "-f", "UTF-8", (folder_ / (language + ".UTF-8")).string()});
        if (compiled.exitCode != 0)
            return;
        ::setenv("LOCPATH", folder_.c_str(), 1);
        active_ = std::setlocale(LC_ALL, (language + ".UTF-8").c_str()) != nullptr;
    }

    // LOCPATH goes first: glibc keeps a copy of it that is never freed when it switches back while set.
    ~CommaLocale()
    {
        if (!folder_.empty())
            ::unsetenv("LOCPATH");
        std::setlocale(LC_ALL, "C");
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_ && std::localeconv()->decimal_point[0] == ','; }

private:
    std::filesystem::path folder_;
    bool active_ = false;
};

} // namespace lirvo::testing
