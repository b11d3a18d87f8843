#include "pelorin/formats/AudioMetadata.h"

#include "testsupport/ThreadCpuClock.h"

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
    // Enough that a linear search per tag would take hours, few enough for a sanitizer build. Timed on this
    // thread's processor time, which a busy machine does not stretch.
    const auto began = lirvo::testing::ThreadCpuClock::now();
    for (int i = 0; i < 300000; ++i)
        m.set("KEY" + std::to_string(i), "v");
    for (int i = 0; i < 300000; i += 1000)
        m.set("key" + std::to_string(i), "w");
    const auto took = lirvo::testing::ThreadCpuClock::now() - began;
    EXPECT_EQ(m.tags().size(), 300000u);
    EXPECT_EQ(m.get("Key299000"), "w");
    EXPECT_LT(took, std::chrono::seconds(30));
}

} // namespace
