/*
 * Compares MD5 digests in hexadecimal with the published values for known messages, and checks
 * that one object can be used again. digestOf feeds a message in pieces of a given size, so the
 * same digest must come out however the input is split.
 */
#include "pelorin/formats/flac/Md5.h"

#include <gtest/gtest.h>

#include <string>

using pelorin::Md5;

namespace {

std::string hex(const std::array<std::uint8_t, 16>& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : digest) {
        // The high half of the byte comes first, so 0x0c gives "0c".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string digestOf(const std::string& message, std::size_t piece)
{
    Md5 md5;
    // The last piece is cut to what is left. An empty message makes no update call, so finish
    // alone has to give its digest.
    for (std::size_t at = 0; at < message.size(); at += piece)
        md5.update(message.data() + at, std::min(piece, message.size() - at));
    return hex(md5.finish());
}

TEST(Md5, PublishedTestMessagesInAnyPieces)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // MD5 works on blocks of 64 bytes, so pieces of 63, 64 and 65 end just before, on and just
    // after a block boundary. 1000 passes each message whole.
    for (const auto& [message, expected] : cases)
        for (const std::size_t piece : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(65), std::size_t(1000)})
            EXPECT_EQ(digestOf(message, piece), expected) << '"' << message << "\" in pieces of " << piece;
}

TEST(Md5, FinishStartsAFreshDigest)
{
    Md5 md5;
    md5.update("abc", 3);
    md5.finish();
    md5.update("a", 1);
    EXPECT_EQ(hex(md5.finish()), "0cc175b9c0f1b6a831c399e269772661");
    // A second finish with nothing added gives the digest of the empty message, which shows that
    // the first one cleared the state.
    EXPECT_EQ(hex(md5.finish()), "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
