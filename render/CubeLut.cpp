#include "render/CubeLut.h"

#include "model/io/GivenFile.h"
#include "model/io/Translate.h"
#include "pelorin/platform/core/FileSystem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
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
    static LutCache cache;
    return cache;
}

} // namespace

std::shared_ptr<const CubeLut> parseCubeLut(std::string_view text, std::string* error)
{
    auto lut = std::make_shared<CubeLut>();
    std::int64_t n = 0;
    std::size_t dataLines = 0;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        const std::size_t next = lineEnd + 1;
        lineStart = next;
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
    if (n == 0) {
        fail(error, tr("LUT_3D_SIZE missing"));
        return nullptr;
    }
    const std::size_t expected = std::size_t(n * n * n);
    if (dataLines != expected) {
        fail(error, trFormat("expected {} lines, found {}", expected, dataLines));
        return nullptr;
    }
    lut->size = static_cast<std::int32_t>(n);
    for (std::size_t c = 0; c < 3; ++c)
        lut->domainScale[c] = 1.0f / std::max(lut->domainMax[c] - lut->domainMin[c], 0.000001f);
    return lut;
}

std::shared_ptr<const CubeLut> loadCubeLut(const std::string& path, std::string* error)
{
    const auto status = pelorin::platform::statusOf(path, true);
    if (!status) {
        fail(error, trFormat("could not read file: {}", path));
        return nullptr;
    }
    LutCache& cache = lutCache();
    {
        std::lock_guard lock(cache.mutex);
        const auto found = cache.entries.find(path);
        // Two saves within one clock tick keep the time; the size usually tells them apart.
        if (found != cache.entries.end() && found->second.lastWriteNs == status->lastWriteNs
            && found->second.size == status->size) {
            found->second.lastUse = ++cache.uses;
            if (!found->second.table)
                fail(error, found->second.error);
            return found->second.table;
        }
    }
    // A FIFO, a device or a folder is never opened (a FIFO would block, a device never end): to the user it
    // is a file that cannot be opened. Only a file too large gets its own reason.
    if (status->isRegular && status->size > kMaxFileBytes) {
        if (auto refusal = givenFileRefusal(pelorin::File(path), kMaxFileBytes)) {
            fail(error, *refusal);
            return nullptr;
        }
    }
    std::optional<std::string> text;
    if (status->isRegular && status->size <= kMaxFileBytes)
        text = pelorin::platform::readRegularFile(path, kMaxFileBytes);
    if (!text) {
        std::string why = trFormat("could not open file: {}", path);
        fail(error, why);
        cache.remember(path, *status, nullptr, std::move(why));
        return nullptr;
    }
    std::string why;
    auto table = parseCubeLut(*text, &why);
    if (!table)
        fail(error, why);
    cache.remember(path, *status, table, std::move(why));
    return table;
}

} // namespace lirvo
