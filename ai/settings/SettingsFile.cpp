/*
 * Reads and rewrites a JSON settings document and seals the secrets stored in it. Reading turns
 * each problem into a null value, and updating builds on that: it reads the file, lets the
 * caller's function edit the object in memory and only then writes. Sealing and opening fetch the
 * user's key from the data folder on each call, and a text prefix tells a sealed value from other
 * strings. Between calls the document lives only in the file.
 */
#include "ai/settings/SettingsFile.h"

#include "base/Log.h"
#include "base/SettingsFileAside.h"
#include "base/UserFolders.h"
#include "pelorin/core/Base64.h"
#include "pelorin/core/Json.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/secret/SecretBox.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fmt/format.h>

namespace lirvo {

namespace {

// Both the test for a stored form and the cut before decoding rely on this text, so a change here
// leaves secrets already stored unopened.
constexpr std::string_view kProtectedPrefix = "prot:v1:";
// Far above any real settings (keys, models and paths), as for the other settings files: a bigger file is
// not one of ours, and reading it whole would hold up the start.
constexpr std::uint64_t kMaxSettingsBytes = 1u << 20;

std::optional<pelorin::platform::SecretKey> userKey()
{
    const pelorin::File folder = appDataDir();
    // The folder has to exist first, as the key file may be created in it.
    folder.createFolders(pelorin::FileAccess::ownerOnly);
    std::string reason;
    auto key = pelorin::platform::loadOrCreateSecretKey(folder.getChild("Secret.key").getPath(), &reason);
    // exchange answers the old value, so only the first failure is logged, even with several
    // threads, while each caller still gets no key.
    static std::atomic<bool> told {false};
    if (!key && !told.exchange(true))
        logMessage("AI settings: the secret key is not used: {}", reason);
    return key;
}

std::string brokenName(const pelorin::File& file)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 become 2026 and 03:
    // "ai.json.broken-20260307-090502".
    return fmt::format("{}.broken-{:04}{:02}{:02}-{:02}{:02}{:02}", file.getFileName(), local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

} // namespace

pelorin::File aiSettingsFile()
{
    const char* moved = std::getenv("LIRVO_AI_FILE");
    if (moved != nullptr && *moved != '\0')
        return pelorin::File(moved);
    return appDataDir().getChild("ai.json");
}

pelorin::Var readSettingsDocument(const pelorin::File& file)
{
    // Only a regular file, opened without blocking: a FIFO in its place must not hold up the start.
    const auto text = pelorin::platform::readRegularFile(file.getPath(), kMaxSettingsBytes);
    if (!text)
        return {};
    pelorin::Var document = pelorin::parseJsonOrNull(*text);
    return document.kind() == pelorin::Var::kindObject ? document : pelorin::Var();
}

bool updateSettingsDocument(const pelorin::File& file, const std::function<bool(pelorin::Var& document)>& edit)
{
    pelorin::Var document = readSettingsDocument(file);
    if (document.kind() != pelorin::Var::kindObject) {
        document = pelorin::Var::object();
        // Through a link the text is in the file the chain ends at: that goes aside, and the link stays.
        const pelorin::File damaged(pelorin::platform::pathBehindLinks(file.getPath()).value_or(file.getPath()));
        // A missing or empty file holds nothing to keep, so the new document simply takes its
        // place.
        if (damaged.exists() && damaged.getSize() > 0) {
            const pelorin::File aside = damaged.getSibling(brokenName(damaged));
            // When the move fails the update ends here, before `edit` runs, and the text stays
            // where it was.
            if (std::rename(damaged.getPath().c_str(), aside.getPath().c_str()) != 0) {
                logMessage("AI settings: {} is not a JSON object and cannot be moved aside: {}", file.getPath(),
                           std::strerror(errno));
                return false;
            }
            logMessage("AI settings: {} was not a JSON object; kept as {}", file.getPath(), aside.getPath());
        }
    }
    if (!edit(document))
        return false;
    pelorin::JsonOptions pretty;
    pretty.pretty = true;
    pretty.indent = 2;
    const std::string text = pelorin::toJson(document, pretty);
    file.getParent().createFolders(pelorin::FileAccess::ownerOnly);
    return writeSettingsFile(file, text, pelorin::FileAccess::ownerOnly);
}

bool isProtectedForm(std::string_view text) { return text.substr(0, kProtectedPrefix.size()) == kProtectedPrefix; }

std::optional<std::string> protectSecret(std::string_view plain, std::string_view purpose)
{
    const auto key = userKey();
    if (!key)
        return std::nullopt;
    const auto sealed = pelorin::platform::sealSecret(*key, plain, purpose);
    if (!sealed)
        return std::nullopt;
    return std::string(kProtectedPrefix) + pelorin::base64Encode(sealed->data(), sealed->size());
}

std::optional<std::string> unprotectSecret(std::string_view stored, std::string_view purpose)
{
    // Text without the prefix, such as a key typed in clear, gives no value instead of being
    // passed through.
    if (!isProtectedForm(stored))
        return std::nullopt;
    const auto sealed = pelorin::base64Decode(stored.substr(kProtectedPrefix.size()));
    if (!sealed)
        return std::nullopt;
    // Fetched only after the prefix and base64 tests, so malformed text never causes a key file to
    // be read or made.
    const auto key = userKey();
    if (!key)
        return std::nullopt;
    return pelorin::platform::openSecret(*key, std::string_view(reinterpret_cast<const char*>(sealed->data()), sealed->size()),
                                         purpose);
}

} // namespace lirvo
