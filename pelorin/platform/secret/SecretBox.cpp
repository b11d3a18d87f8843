/*
 * Keeps a 32-byte key in a private file and uses it to encrypt and authenticate byte strings
 * through OpenSSL's EVP interface. A caller first obtains the key, read from its file or written
 * there on first use, then hands it to the sealing and opening functions, which touch neither the
 * file nor any shared state. Opening reverses sealing only with the same key and the same purpose
 * text. Failures come back as empty optionals; only the key functions can add a reason.
 */
#include "pelorin/platform/secret/SecretBox.h"

#include "pelorin/platform/core/SystemRandom.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::platform {

namespace {

// Sealing 5 bytes gives 12 + 5 + 16 = 33: nonce at offset 0, ciphertext at 12, tag at 17. Twelve
// is also OpenSSL's default GCM nonce length, so no call sets it. Changing either size makes
// values sealed earlier unreadable.
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

void say(std::string* reason, std::string text)
{
    if (reason)
        *reason = std::move(text);
}

// One write may take only part of the buffer: if 20 of 32 bytes go out, the pointer moves on by 20
// and 12 remain. A return of zero counts as failure, so the loop cannot spin without progress.
bool writeAll(int fd, const std::uint8_t* data, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(fd, data, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

std::optional<SecretKey> createKey(const std::string& path, std::string* reason)
{
    SecretKey key {};
    // Drawn before the file exists, so a failure here leaves nothing on disk.
    if (!fillSystemRandom(key.data(), key.size())) {
        say(reason, "no random bytes");
        return std::nullopt;
    }
    // O_EXCL makes the call fail when the name already exists, so a key in use is not overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt; // another writer made it meanwhile, or the folder is closed: read what is there
    const bool written = writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file would be refused for its size on later calls, so it is removed and a
    // later call can start afresh.
    if (!written) {
        ::unlink(path.c_str());
        say(reason, "cannot write the key file");
        return std::nullopt;
    }
    return key;
}

} // namespace

std::optional<SecretKey> loadOrCreateSecretKey(const std::string& path, std::string* reason)
{
    // The second pass serves a lost race: the first finds no file, createKey fails because another
    // process has just made one, and the second opens that one. A file that opens but fails a
    // check is not retried.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) {
                say(reason, std::string("cannot open the key file: ") + std::strerror(errno));
                return std::nullopt;
            }
            if (attempt == 0)
                if (auto made = createKey(path, reason))
                    return made;
            continue;
        }
        struct stat info {};
        std::optional<SecretKey> key;
        // Asks about the open descriptor, not the path, so the checks and the read concern the
        // same file even if the path is replaced meanwhile.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            say(reason, "the key file is not a regular file");
        } else if (info.st_uid != ::geteuid()) {
            say(reason, "the key file belongs to another user");
        } else if ((info.st_mode & 077) != 0) {
            // Mode 0640 leaves 0640 & 077 = 040 and is refused; 0600 leaves 0.
            say(reason, "the key file is open to other users");
        } else if (info.st_size != static_cast<off_t>(SecretKey().size())) {
            say(reason, "the key file does not hold 32 bytes");
        } else {
            SecretKey bytes {};
            std::size_t got = 0;
            while (got < bytes.size()) {
                const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            if (got == bytes.size())
                key = bytes;
            else
                say(reason, "cannot read the key file");
        }
        ::close(fd);
        return key;
    }
    say(reason, "cannot create the key file");
    return std::nullopt;
}

std::optional<std::string> sealSecret(const SecretKey& key, std::string_view plain, std::string_view purpose)
{
    std::string sealed(kNonceBytes + plain.size() + kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    if (!fillSystemRandom(out, kNonceBytes))
        return std::nullopt;
    Context context(EVP_CIPHER_CTX_new());
    int length = 0;
    // GCM fixes this order: associated data first (a null output marks it), then the text, then
    // the final step, after which the tag can be fetched. The purpose is not stored in the result,
    // so the caller must know it again when opening.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), out) != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(purpose.data()),
                             static_cast<int>(purpose.size())) != 1
        || EVP_EncryptUpdate(context.get(), out + kNonceBytes, &length,
                             reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), out + kNonceBytes + length, &length) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                               out + kNonceBytes + plain.size()) != 1)
        return std::nullopt;
    return sealed;
}

std::optional<std::string> openSecret(const SecretKey& key, std::string_view sealed, std::string_view purpose)
{
    // Also keeps the subtraction below from wrapping around. Exactly 28 bytes is valid and opens
    // to an empty string, which differs from no value.
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t cipherBytes = sealed.size() - kNonceBytes - kTagBytes;
    std::string plain(cipherBytes, '\0');
    unsigned char tag[kTagBytes];
    std::memcpy(tag, in + kNonceBytes + cipherBytes, kTagBytes);
    Context context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), in) != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(purpose.data()),
                             static_cast<int>(purpose.size())) != 1
        || EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, in + kNonceBytes,
                             static_cast<int>(cipherBytes)) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag) != 1)
        return std::nullopt;
    int finalLength = 0;
    // The tag is checked only here. The update above has already filled the buffer with unverified
    // bytes, so nothing may be returned before this succeeds.
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &finalLength) != 1)
        return std::nullopt;
    return plain;
}

} // namespace pelorin::platform
