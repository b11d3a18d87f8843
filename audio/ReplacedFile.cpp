/*
 * Streams audio into a randomly named sibling of the target and renames it over the target once
 * the stream has closed. openAudioWriter hands the stream to the writer, and two shared integers
 * that outlive the stream carry back how its close went and the first error number. The stream's
 * destructor sets the close state, so commit refuses while the stream is alive.
 */
#include "audio/ReplacedFile.h"

#include "pelorin/core/File.h"
#include "pelorin/core/Random.h"
#include "pelorin/platform/core/OutputStream.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace lirvo {

namespace {

// The runtime's buffer for streamed audio; large writes go through in few system calls.
constexpr std::size_t kStreamBuffer = 65536;
// Names drawn before giving up on a folder where every sibling name seems taken.
constexpr int kNameAttempts = 16;

// A file stream that creates its file exclusively and reports whether closing it flushed everything.
class ExclusiveFileStream final : public pelorin::OutputStream {
public:
    ExclusiveFileStream(std::FILE* file, std::shared_ptr<int> closeState, std::shared_ptr<int> failure)
        : file_(file), closeState_(std::move(closeState)), failure_(std::move(failure))
    {
        // setvbuf has to precede any other operation on the stream; with a null buffer the library
        // allocates its own.
        std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
    }
    ~ExclusiveFileStream() override
    {
        // fclose writes out what the buffer still holds, so a full disk may show up only here. An
        // earlier failed write also gives -1, even when the close itself works.
        const bool closed = std::fclose(file_) == 0;
        if (!closed)
            noteFailure();
        *closeState_ = closed && !failed_ ? 1 : -1;
    }
    ExclusiveFileStream(const ExclusiveFileStream&) = delete;
    ExclusiveFileStream& operator=(const ExclusiveFileStream&) = delete;

    bool write(const void* source, std::int64_t count) override
    {
        // A negative count would become a huge size in the cast below.
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        const auto written = std::fwrite(source, 1, static_cast<std::size_t>(count), file_);
        position_ += static_cast<std::int64_t>(written);
        if (static_cast<std::int64_t>(written) != count) {
            failed_ = true;
            noteFailure();
        }
        // failed_ is never reset, so after one short write every later write that reaches this
        // point reports false, even if its own bytes went through.
        return !failed_;
    }
    bool setPosition(std::int64_t position) override
    {
        if (position < 0 || std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0)
            return false;
        position_ = position;
        return true;
    }
    std::int64_t getPosition() override { return position_; }
    bool flush() override
    {
        if (std::fflush(file_) != 0) {
            failed_ = true;
            noteFailure();
        }
        return !failed_;
    }

private:
    // The first reason is the one that tells: a later call fails only because the first did.
    void noteFailure()
    {
        // EIO stands in when errno is 0, because 0 in failure_ means that nothing has failed.
        if (*failure_ == 0)
            *failure_ = errno != 0 ? errno : EIO;
    }

    std::FILE* file_;
    std::shared_ptr<int> closeState_;
    std::shared_ptr<int> failure_;
    std::int64_t position_ = 0;
    bool failed_ = false;
};

// Keeps the low 32 bits, filled from the right: 0x1a2b gives 00001a2b.
std::string hex8(std::uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[static_cast<std::size_t>(i)] = digits[value & 15];
    return text;
}

} // namespace

ReplacedFile::ReplacedFile(std::string target)
    : target_(std::move(target)), closeState_(std::make_shared<int>(0)), failure_(std::make_shared<int>(0))
{
}

ReplacedFile::~ReplacedFile()
{
    // temp_ alone does not prove ownership: after failed attempts it holds the last name tried,
    // which may be another program's file.
    if (created_ && !committed_) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(temp_), ignored);
    }
}

pelorin::WriterResult ReplacedFile::openAudioWriter(const pelorin::AudioFormatManager& formats,
                                                    const pelorin::AudioWriterOptions& options)
{
    const pelorin::AudioFormat* format = formats.findFormatForExtension(pelorin::AudioFormatManager::extensionOf(target_));
    if (format == nullptr)
        return pelorin::WriterResult::failure("no format for " + target_);
    if (!format->canWrite())
        return pelorin::WriterResult::failure(format->name() + " cannot be written");
    if (auto refusal = format->refuseWriterOptions(options); !refusal.empty())
        return pelorin::WriterResult::failure(std::move(refusal));
    // One object makes one sibling: a second stream would share the first one's close state, and
    // temp_ would lose the first path.
    if (created_)
        return pelorin::WriterResult::failure("cannot create " + target_);
    const pelorin::File target(target_);
    std::FILE* file = nullptr;
    // A taken name makes fopen return null and the loop draws another; other failures, such as a
    // folder without write access, use up the same attempts.
    for (int attempt = 0; attempt < kNameAttempts && file == nullptr; ++attempt) {
        // Built by appending: g++ 12 at -O3 misreads "." + name as an overlapping copy (-Wrestrict).
        std::string name = ".";
        name += target.getFileName();
        name += '.';
        name += hex8(pelorin::Random::forThisThread().next());
        name += ".tmp";
        temp_ = target.getSibling(name).getPath();
        file = std::fopen(temp_.c_str(), "wbx"); // "x": fails on any existing name, links included
    }
    if (file == nullptr)
        return pelorin::WriterResult::failure("cannot create " + target_);
    // Set before openWriter, so the destructor removes the sibling even when the format fails to
    // open a writer.
    created_ = true;
    return format->openWriter(std::make_unique<ExclusiveFileStream>(file, closeState_, failure_), options);
}

bool ReplacedFile::commit()
{
    // Both 0 (stream still open) and -1 (failed) refuse here, as does a second commit.
    if (!created_ || committed_ || *closeState_ != 1)
        return false;
    std::error_code error;
    // The sibling shares the target's folder, so the move need not cross file systems. After a
    // failed move committed_ stays false and the destructor still cleans up.
    std::filesystem::rename(std::filesystem::path(temp_), std::filesystem::path(target_), error);
    if (error) {
        *failure_ = error.value();
        return false;
    }
    committed_ = true;
    return true;
}

} // namespace lirvo
