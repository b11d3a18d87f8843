#pragma once

#include "pelorin/core/File.h"
#include "pelorin/core/Var.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lirvo {

// The AI settings file: LIRVO_AI_FILE when set and not empty, else "ai.json" in the per-user data folder.
pelorin::File aiSettingsFile();

// The file's top-level object; null when it is missing, unreadable, not a regular file, larger than 1 MiB
// or not a JSON object.
pelorin::Var readSettingsDocument(const pelorin::File& file);

// Reads the document (an empty object when there is none), lets `edit` change it and writes it back
// pretty-printed, atomically and readable by its owner only. A non-empty file that is not a JSON object
// is first moved aside as "<name>.broken-YYYYMMDD-HHMMSS", so that one typo does not lose the rest.
// False, with nothing written, when `edit` answers false or the write fails.
bool updateSettingsDocument(const pelorin::File& file, const std::function<bool(pelorin::Var& document)>& edit);

// The stored form of a secret for `purpose`: "prot:v1:" and base64 of nonce, ciphertext and tag, sealed
// with the user's key ("Secret.key" in the per-user data folder). No value when there is no usable key.
std::optional<std::string> protectSecret(std::string_view plain, std::string_view purpose);
// The secret of a stored form; no value when it is not one, was changed, or is for another purpose or key.
std::optional<std::string> unprotectSecret(std::string_view stored, std::string_view purpose);
bool isProtectedForm(std::string_view text);

} // namespace lirvo
