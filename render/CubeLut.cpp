#include "render/CubeLut.h"

#include "model/io/GivenFile.h"
#include "model/io/Translate.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace lirvo {

namespace {

constexpr std::int64_t kMaxSize = 256;
// Larger files are not tables anyone made; refusing them also keeps /dev/zero-like sources out.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 30;
// The shortest data line, "0 0 0" and its line feed, bounds how many entries the rest of a text can hold.
constexpr std::size_t kMinDataLineBytes = 6;
constexpr std::size_t kCacheLimit = 16;
// A caller that must not wait reads a file this short whole (a 33-point table takes about 1 MB; reading
// and parsing 2 MB takes some 20 ms), and judges a longer one by its first kHeadBytes.
constexpr std::uint64_t kReadAtOnceBytes = std::uint64_t(2) << 20;
constexpr std::size_t kHeadBytes = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Splits off the next blank-separated token.
std::string_view nextToken(std::string_view& rest)
{
    std::size_t start = 0;
    while (start < rest.size() && isBlank(rest[start]))
        ++start;
    std::size_t end = start;
    while (end < rest.size() && !isBlank(rest[end]))
        ++end;
    const std::string_view token = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return token;
}

// One finite float token; from_chars also takes "nan" and "inf", which no table may hold.
bool readFloat(std::string_view& rest, float& out)
{
    const std::string_view token = nextToken(rest);
    if (token.empty())
        return false;
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool fail(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
    return false;
}

// A .cube file is text: a NUL, which no text holds, ends the parse in its line, so that a file of zeros (or
// any binary file) is refused from its first bytes alone.
std::string noTextError(std::size_t lineNumber) { return trFormat("not a text file (a NUL byte in line {})", lineNumber); }

// A file as it was read: its table, or (table null) why it cannot be used. Failures are kept too, so a
// broken or huge file is not read again at every repaint while it stays the same.
struct CacheEntry {
    std::int64_t lastWriteNs = 0;
    std::uint64_t size = 0;
    std::shared_ptr<const CubeLut> table;
    std::string error;
    std::uint64_t lastUse = 0;
};

struct LutCache {
    std::mutex mutex;
    std::unordered_map<std::string, CacheEntry> entries;
    std::uint64_t uses = 0;
    // Files read whole on a thread of their own, with who to tell when each is done.
    std::unordered_map<std::string, std::vector<std::function<void()>>> reading;

    // Room for one more: the entry used longest ago goes, the others stay.
    void makeRoom()
    {
        if (entries.size() < kCacheLimit)
            return;
        auto oldest = entries.begin();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;
        entries.erase(oldest);
    }
    void remember(const std::string& path, const pelorin::platform::PathStatus& status,
                  std::shared_ptr<const CubeLut> table, std::string error)
    {
        std::lock_guard lock(mutex);
        if (entries.find(path) == entries.end())
            makeRoom();
        entries[path] = CacheEntry{status.lastWriteNs, status.size, std::move(table), std::move(error), ++uses};
    }
};

LutCache& lutCache()
{
    // Never destroyed: a read still running at exit finds it.
    static LutCache& cache = *new LutCache;
    return cache;
}

} // namespace

namespace {

// Where a parse ended: with a table, at a line that settles the answer whatever follows, or at the end of
// the text, where only a complete text has the final say.
enum class ParseEnd { table, inLine, atEnd };

std::shared_ptr<const CubeLut> parseText(std::string_view text, std::string* error, ParseEnd& ended)
{
    ended = ParseEnd::inLine;
    auto lut = std::make_shared<CubeLut>();
    std::int64_t n = 0;
    std::size_t dataLines = 0;
    std::size_t lineStart = 0;
    std::size_t lineNumber = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        const std::size_t next = lineEnd + 1;
        lineStart = next;
        ++lineNumber;
        if (line.find('\0') != std::string_view::npos) {
            fail(error, noTextError(lineNumber));
            return nullptr;
        }
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view rest = line;
        while (!rest.empty() && isBlank(rest.front()))
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '#')
            continue;
        const std::string_view token = nextToken(rest);
        const char first = token.front();
        if (token == "LUT_3D_SIZE") {
            const std::string_view number = nextToken(rest);
            std::int64_t value = 0;
            // A number too large for 64 bits is out of range, never wrapped into it.
            const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
            if (ec == std::errc::result_out_of_range)
                value = 0;
            (void)end;
            if (value < 2 || value > kMaxSize) {
                fail(error, tr("Invalid LUT_3D_SIZE"));
                return nullptr;
            }
            n = value;
            // Reserve only what the rest of the text can hold, so a tiny file cannot ask for a huge table.
            const std::size_t wanted = std::size_t(n * n * n);
            const std::size_t possible = (text.size() - std::min(text.size(), next)) / kMinDataLineBytes + 1;
            const std::size_t entries = std::min(wanted, possible + dataLines);
            lut->data.reserve(entries * 3);
        } else if (token == "LUT_1D_SIZE") {
            fail(error, tr("1D LUTs are not supported (3D .cube only)"));
            return nullptr;
        } else if (token == "DOMAIN_MIN" || token == "DOMAIN_MAX") {
            std::array<float, 3>& domain = token == "DOMAIN_MIN" ? lut->domainMin : lut->domainMax;
            for (float& v : domain)
                if (!readFloat(rest, v))
                    break;
        } else if (token == "TITLE") {
            const std::size_t open = line.find('"');
            const std::size_t close = line.rfind('"');
            if (open != std::string_view::npos && close != open)
                lut->title = std::string(line.substr(open + 1, close - open - 1));
        } else if (first == '-' || first == '.' || (first >= '0' && first <= '9')) {
            std::string_view numbers = line;
            float v[3];
            if (!readFloat(numbers, v[0]) || !readFloat(numbers, v[1]) || !readFloat(numbers, v[2])) {
                fail(error, trFormat("malformed line: {}", line));
                return nullptr;
            }
            // Beyond the largest table the count is wrong whatever follows: count the lines, keep nothing.
            if (dataLines++ < std::size_t(kMaxSize * kMaxSize * kMaxSize))
                lut->data.insert(lut->data.end(), v, v + 3);
        }
    }
    ended = ParseEnd::atEnd;
    if (n == 0) {
        fail(error, tr("LUT_3D_SIZE missing"));
        return nullptr;
    }
    const std::size_t expected = std::size_t(n * n * n);
    if (dataLines != expected) {
        fail(error, trFormat("expected {} lines, found {}", expected, dataLines));
        return nullptr;
    }
    ended = ParseEnd::table;
    lut->size = static_cast<std::int32_t>(n);
    for (std::size_t c = 0; c < 3; ++c)
        lut->domainScale[c] = 1.0f / std::max(lut->domainMax[c] - lut->domainMin[c], 0.000001f);
    return lut;
}

// What the first bytes of a longer file already tell of the whole: the failure the parse meets in their
// complete lines, or a NUL in the line they end within, either of which ends parsing wherever the rest
// goes. None when only the whole file can tell.
std::optional<std::string> answerFromHead(std::string_view head)
{
    const std::size_t lastLineEnd = head.rfind('\n');
    const std::size_t linesEnd = lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1;
    const std::string_view lines = head.substr(0, linesEnd);
    std::string why;
    ParseEnd end = ParseEnd::atEnd;
    parseText(lines, &why, end);
    if (end == ParseEnd::inLine)
        return why;
    if (head.find('\0', linesEnd) != std::string_view::npos)
        return noTextError(std::size_t(std::count(lines.begin(), lines.end(), '\n')) + 1);
    return std::nullopt;
}

} // namespace

std::shared_ptr<const CubeLut> parseCubeLut(std::string_view text, std::string* error)
{
    ParseEnd end = ParseEnd::atEnd;
    return parseText(text, error, end);
}

namespace {

struct Answer {
    std::shared_ptr<const CubeLut> table;
    std::string error;
};

// The cached answer for the file as it is now.
std::optional<Answer> cachedAnswer(const std::string& path, const pelorin::platform::PathStatus& status)
{
    LutCache& cache = lutCache();
    std::lock_guard lock(cache.mutex);
    const auto found = cache.entries.find(path);
    // Two saves within one clock tick keep the time; the size usually tells them apart.
    if (found == cache.entries.end() || found->second.lastWriteNs != status.lastWriteNs
        || found->second.size != status.size)
        return std::nullopt;
    found->second.lastUse = ++cache.uses;
    return Answer {found->second.table, found->second.table ? std::string() : found->second.error};
}

// The answer for what is not a regular file of a readable size, which is never read.
std::optional<Answer> answerUnread(const std::string& path, const pelorin::platform::PathStatus& status)
{
    // A FIFO, a device or a folder is never opened (a FIFO would block, a device never end): to the user it
    // is a file that cannot be opened. Only a file too large gets its own reason.
    if (status.isRegular && status.size > kMaxFileBytes)
        if (auto refusal = givenFileRefusal(pelorin::File(path), kMaxFileBytes))
            return Answer {nullptr, std::move(*refusal)};
    if (status.isRegular && status.size <= kMaxFileBytes)
        return std::nullopt;
    std::string why = trFormat("could not open file: {}", path);
    lutCache().remember(path, status, nullptr, why);
    return Answer {nullptr, std::move(why)};
}

Answer readWhole(const std::string& path, const pelorin::platform::PathStatus& status)
{
    const std::optional<std::string> text = pelorin::platform::readRegularFile(path, kMaxFileBytes);
    Answer answer;
    if (!text)
        answer.error = trFormat("could not open file: {}", path);
    else
        answer.table = parseCubeLut(*text, &answer.error);
    lutCache().remember(path, status, answer.table, answer.error);
    return answer;
}

std::shared_ptr<const CubeLut> give(Answer answer, std::string* error)
{
    if (!answer.table)
        fail(error, std::move(answer.error));
    return answer.table;
}

} // namespace

std::shared_ptr<const CubeLut> loadCubeLut(const std::string& path, std::string* error)
{
    const auto status = pelorin::platform::statusOf(path, true);
    if (!status) {
        fail(error, trFormat("could not read file: {}", path));
        return nullptr;
    }
    if (auto cached = cachedAnswer(path, *status))
        return give(std::move(*cached), error);
    if (auto unread = answerUnread(path, *status))
        return give(std::move(*unread), error);
    return give(readWhole(path, *status), error);
}

CubeLutAnswer peekCubeLut(const std::string& path, std::function<void()> whenRead)
{
    const auto ready = [](Answer answer) { return CubeLutAnswer {true, std::move(answer.table), std::move(answer.error)}; };
    const auto status = pelorin::platform::statusOf(path, true);
    if (!status)
        return ready({nullptr, trFormat("could not read file: {}", path)});
    if (auto cached = cachedAnswer(path, *status))
        return ready(std::move(*cached));
    if (auto unread = answerUnread(path, *status))
        return ready(std::move(*unread));
    if (status->size <= kReadAtOnceBytes)
        return ready(readWhole(path, *status));
    LutCache& cache = lutCache();
    // While the file is read whole its head has already been judged: a paint meanwhile opens nothing.
    {
        std::lock_guard lock(cache.mutex);
        if (const auto running = cache.reading.find(path); running != cache.reading.end()) {
            if (whenRead)
                running->second.push_back(std::move(whenRead));
            return {};
        }
    }
    bool headRefused = false;
    const std::optional<std::string> head = pelorin::platform::readRegularFile(
        path, kMaxFileBytes, kHeadBytes, [](std::string_view) { return false; }, headRefused);
    if (!head) {
        std::string why = trFormat("could not open file: {}", path);
        lutCache().remember(path, *status, nullptr, why);
        return ready({nullptr, std::move(why)});
    }
    if (auto why = answerFromHead(*head)) {
        lutCache().remember(path, *status, nullptr, *why);
        return ready({nullptr, std::move(*why)});
    }
    {
        std::lock_guard lock(cache.mutex);
        auto [waiting, first] = cache.reading.try_emplace(path);
        if (whenRead)
            waiting->second.push_back(std::move(whenRead));
        if (!first)
            return {};
    }
    pelorin::startThread([path] {
        const auto now = pelorin::platform::statusOf(path, true);
        if (now && !answerUnread(path, *now))
            readWhole(path, *now);
        std::vector<std::function<void()>> waiting;
        {
            LutCache& c = lutCache();
            std::lock_guard lock(c.mutex);
            waiting = std::move(c.reading[path]);
            c.reading.erase(path);
        }
        for (const auto& tell : waiting)
            tell();
    }).detach();
    return {};
}

} // namespace lirvo
