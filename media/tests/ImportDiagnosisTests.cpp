#include "media/ImportDiagnosis.h"
#include "media/MediaPool.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

TEST(ImportDiagnosis, TheFirstBytesTellTheContainer)
{
    using namespace std::string_view_literals;
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"RIFF\x24\0\0\0WAVEfmt "sv, "wav"},
        {"RIFF\x24\0\0\0AVI LIST"sv, "avi"},
        {"\0\0\0\x18" "ftypisom"sv, "mp4"},
        {"\0\0\0\x14" "ftypqt  "sv, "mov"},
        {"\x1A\x45\xDF\xA3\x01"sv, "matroska"},
        {"fLaC\0\0"sv, "flac"},
        {"OggS\0\x02"sv, "ogg"},
        {"ID3\x04"sv, "mp3"},
        {"\x89PNG\r\n\x1A\n"sv, "png"},
        {"\xFF\xD8\xFF\xE0"sv, "jpeg"},
        {"hello, world"sv, ""},
        {""sv, ""},
        {"RIF"sv, ""},
    };
    for (const auto& [head, type] : cases)
        EXPECT_EQ(sniffContainer(head), type) << head;
}

TEST(ImportDiagnosis, OnlyRegularFilesAreRead)
{
    lirvo::testing::ScratchFolder folder;
    const pelorin::File file = folder.write("clip.mov", std::string("\0\0\0\x18" "ftypisom rest", 17));
    const ImportFailure failure = diagnoseImport(file, "Could not open video: bad", true);
    EXPECT_EQ(failure.fileName, "clip.mov");
    EXPECT_EQ(failure.size, 17u);
    EXPECT_EQ(failure.detectedType, "mp4");
    EXPECT_TRUE(failure.exists);
    EXPECT_TRUE(failure.videoCodec.empty());
    for (const char* special : {"/dev/zero", "/nowhere/x.mov"}) {
        const ImportFailure other = diagnoseImport(pelorin::File(special), "", false);
        EXPECT_EQ(other.size, 0u) << special;
        EXPECT_EQ(other.detectedType, "") << special;
    }
    EXPECT_EQ(diagnoseImport(folder.file(), "", false).detectedType, "");
}

} // namespace
} // namespace lirvo::test
