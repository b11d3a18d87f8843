#include "pelorin/formats/AudioMetadata.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using pelorin::AudioMetadata;

namespace {

TEST(AudioMetadata, KeysCompareWithAsciiCaseFoldingOnly)
{
    EXPECT_TRUE(AudioMetadata::keysEqual("Title", "TITLE"));
    EXPECT_FALSE(AudioMetadata::keysEqual("title", "titl"));
    EXPECT_FALSE(AudioMetadata::keysEqual("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89")); // é and É differ

    AudioMetadata m;
    m.set("Title", "one");
    m.set("TITLE", "two");
    m.set("artist", "");
    ASSERT_EQ(m.tags().size(), 2u);
    EXPECT_EQ(m.tags()[0].first, "Title");
    EXPECT_EQ(m.get("title"), "two");
    EXPECT_TRUE(m.has("ARTIST"));
    EXPECT_EQ(m.get("missing"), "");
    EXPECT_FALSE(m.has("missing"));

    AudioMetadata copy = m;
    copy.set("title", "three");
    EXPECT_EQ(m.get("title"), "two");
    EXPECT_EQ(copy.get("TITLE"), "three");
    EXPECT_EQ(copy.tags().size(), 2u);
}

TEST(AudioMetadata, ManyTagsAreSetAndFoundQuickly)
{
    AudioMetadata m;
    const auto began = std::chrono::steady_clock::now();
    // Enough that a linear search per tag would take minutes, few enough for a loaded sanitizer build.
    for (int i = 0; i < 300000; ++i)
        m.set("KEY" + std::to_string(i), "v");
    for (int i = 0; i < 300000; i += 1000)
        m.set("key" + std::to_string(i), "w");
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(m.tags().size(), 300000u);
    EXPECT_EQ(m.get("Key299000"), "w");
    EXPECT_LT(seconds, 5.0); // generous for sanitizer builds; a linear search takes hours
}

} // namespace
