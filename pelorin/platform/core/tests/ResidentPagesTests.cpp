#include "pelorin/platform/core/ResidentPages.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pelorin::platform {
namespace {

constexpr std::size_t kBytes = std::size_t(1) << 20;

// A file of a known pattern, mapped privately and read through: every page resident.
class MappedFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/resident-pages-XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        path_ = name;
        std::vector<std::uint8_t> bytes(kBytes);
        for (std::size_t i = 0; i < kBytes; ++i)
            bytes[i] = std::uint8_t(i * 7 + 3);
        ASSERT_EQ(::write(fd, bytes.data(), kBytes), ssize_t(kBytes));
        void* mapped = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        ::close(fd);
        ASSERT_NE(mapped, MAP_FAILED);
        pages_ = static_cast<std::uint8_t*>(mapped);
        for (std::size_t i = 0; i < kBytes; i += 4096)
            sum_ += pages_[i];
    }
    void TearDown() override
    {
        if (pages_ != nullptr)
            ::munmap(pages_, kBytes);
        std::filesystem::remove(path_);
    }
    bool holdsPattern() const
    {
        for (std::size_t i = 0; i < kBytes; ++i)
            if (pages_[i] != std::uint8_t(i * 7 + 3))
                return false;
        return true;
    }

    std::string path_;
    std::uint8_t* pages_ = nullptr;
    unsigned sum_ = 0;
};

TEST_F(MappedFile, ReadOnlyPagesAreLetGoAndReadBackFromTheFile)
{
    ASSERT_EQ(::mprotect(pages_, kBytes, PROT_READ), 0);
    EXPECT_EQ(releaseUnchangedFilePages({path_}), kBytes);
    EXPECT_TRUE(holdsPattern());
    // Read again, they are resident again, and go again.
    EXPECT_EQ(releaseUnchangedFilePages({path_}), kBytes);
}

// A page written before the mapping was made read-only (as the loader does with relocated tables) is the
// process's own: letting it go would bring back the file's bytes in its place. Neither it nor a mapping
// still writable is touched, and other files' mappings never are.
TEST_F(MappedFile, ChangedOrWritablePagesAndOtherFilesAreKept)
{
    EXPECT_EQ(releaseUnchangedFilePages({path_}), 0u); // still writable
    pages_[4096] = 0xEE;
    ASSERT_EQ(::mprotect(pages_, kBytes, PROT_READ), 0);
    EXPECT_EQ(releaseUnchangedFilePages({path_}), 0u);
    EXPECT_EQ(pages_[4096], 0xEE);
    EXPECT_EQ(pages_[8192], std::uint8_t(8192 * 7 + 3));
    EXPECT_EQ(releaseUnchangedFilePages({"/nonexistent/library.so"}), 0u);
    EXPECT_EQ(releaseUnchangedFilePages({}), 0u);
}

#if !defined(__SANITIZE_ADDRESS__) // the sanitizer's heap keeps what it likes
std::int64_t residentBytes()
{
    std::int64_t size = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// A frame-sized block freed once raises the allocator's own threshold for handing blocks back to the
// system; after that, a block of that size freed stays resident unless the threshold was fixed.
TEST(ReturnFreedMemory, AFrameSizedBlockFreedLeavesNoResidentMemory)
{
    constexpr std::size_t kFrame = std::size_t(1920) * 1080 * 4;
    for (int round = 0; round < 2; ++round) {
        auto* first = static_cast<volatile std::uint8_t*>(std::malloc(kFrame));
        ASSERT_NE(first, nullptr);
        for (std::size_t i = 0; i < kFrame; i += 4096)
            first[i] = 1;
        std::free(const_cast<std::uint8_t*>(first));
    }
    returnFreedMemoryPromptly();
    const std::int64_t before = residentBytes();
    auto* block = static_cast<volatile std::uint8_t*>(std::malloc(kFrame));
    ASSERT_NE(block, nullptr);
    for (std::size_t i = 0; i < kFrame; i += 4096)
        block[i] = 1;
    EXPECT_GT(residentBytes(), before + std::int64_t(kFrame) / 2);
    std::free(const_cast<std::uint8_t*>(block));
    EXPECT_LT(residentBytes(), before + std::int64_t(kFrame) / 4);
}
#endif

} // namespace
} // namespace pelorin::platform
