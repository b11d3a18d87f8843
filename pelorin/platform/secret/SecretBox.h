#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin::platform {

using SecretKey = std::array<std::uint8_t, 32>;

// The user's key in `path`: created exclusively with mode 0600 from the kernel's random source when
// nothing is there. A file that is not a regular 32-byte file of this user, or that group or others may
// read or write, is not used: no value, and `reason` says why.
std::optional<SecretKey> loadOrCreateSecretKey(const std::string& path, std::string* reason = nullptr);

// AES-256-GCM with a fresh 12-byte nonce; the result is nonce, ciphertext and 16-byte tag. `purpose`
// is bound as associated data, so a value opens only for the purpose it was sealed for.
std::optional<std::string> sealSecret(const SecretKey& key, std::string_view plain, std::string_view purpose);
// No value when the bytes were changed, were sealed for another purpose or with another key.
std::optional<std::string> openSecret(const SecretKey& key, std::string_view sealed, std::string_view purpose);

} // namespace pelorin::platform
