// Files named by a user or an agent: what is not a regular file, and files far too large, are refused
// before they are opened or read.

#include "model/io/CaptionFiles.h"
#include "model/io/GivenFile.h"
#include "model/io/ProjectFile.h"
#include "model/io/ProjectFileDocument.h"

#include "testsupport/ProcessReads.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <sys/stat.h>

namespace lirvo {
namespace {

using namespace std::chrono_literals;

struct Reader {
    const char* name;
    std::uint64_t limit;
    std::function<std::string(const pelorin::File&)> error; // empty when the file was read
};

const Reader kReaders[] = {
    {"project", kMaxProjectFileBytes, [](const pelorin::File& f) { return readProjectFile(f).error; }},
    {"captions", kMaxCaptionFileBytes, [](const pelorin::File& f) { return readCaptionsFile(f, 25.0).error; }},
};

// What the reader says, or that it did not return: a read that blocks would hold its caller for good.
std::string errorWithin(const Reader& reader, const pelorin::File& file)
{
    auto* answer = new std::promise<std::string>;
    std::future<std::string> error = answer->get_future();
    std::thread([answer, reader, file] {
        answer->set_value(reader.error(file));
        delete answer;
    }).detach();
    if (error.wait_for(30s) != std::future_status::ready) {
        std::fprintf(stderr, "%s reader blocked on %s\n", reader.name, file.getPath().c_str());
        std::_Exit(1); // the blocked thread would hold the test program too
    }
    return error.get();
}

TEST(GivenFiles, AFifoIsRefusedBeforeItIsOpened)
{
    for (const Reader& reader : kReaders) {
        testing::ScratchFolder folder;
        const pelorin::File fifo = folder.file("named-pipe");
        ASSERT_EQ(::mkfifo(fifo.getPath().c_str(), 0600), 0);
        EXPECT_EQ(errorWithin(reader, fifo), "Not a regular file: " + fifo.getPath()) << reader.name;
    }
}

TEST(GivenFiles, AFileAboveTheLimitIsRefusedBeforeItIsRead)
{
    for (const Reader& reader : kReaders) {
        testing::ScratchFolder folder;
        const pelorin::File big = folder.write("zeros", "");
        std::filesystem::resize_file(big.getPath(), reader.limit + 1); // sparse: no disk, no time
        const auto started = std::chrono::steady_clock::now();
        const long long before = testing::processReads().bytes;
        EXPECT_EQ(errorWithin(reader, big),
                  "File too large: " + big.getPath() + " (more than " + std::to_string(reader.limit >> 20) + " MB)")
            << reader.name;
        EXPECT_LT(testing::processReads().bytes - before, 1 << 20) << reader.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << reader.name;
    }
}

std::size_t peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoul(line.substr(6));
    return 0;
}

// A large file that is no project stops at its first byte: the error the whole file would give, without
// reading (and holding) the rest.
TEST(GivenFiles, AProjectThatCannotBeJsonStopsAtItsFirstByte)
{
    testing::ScratchFolder folder;
    const pelorin::File zeros = folder.write("zeros.lirvo", "");
    std::filesystem::resize_file(zeros.getPath(), 200u << 20); // sparse: no disk
    const std::size_t before = peakResidentKiB();
    const auto started = std::chrono::steady_clock::now();
    const long long readBefore = testing::processReads().bytes;
    const std::string error = readProjectFile(zeros).error;
    EXPECT_LT(testing::processReads().bytes - readBefore, 16 << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_LT(peakResidentKiB() - before, 64u * 1024);
    EXPECT_EQ(error, parseProject(std::string(16, '\0')).error);
    EXPECT_NE(error, "");

    // One that starts as an object is read whole and judged by the parser.
    const pelorin::File object = folder.write("object.lirvo", "  {\"app\":\"Other\"}");
    EXPECT_EQ(readProjectFile(object).error, "Not a Lirvo project file");
}

} // namespace
} // namespace lirvo
