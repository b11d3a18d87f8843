/*
 * Finds font files under the given folders, records what each face calls itself, and answers
 * lookups by family and style or by character. A scan fills records_ and then the family index of
 * positions in it; nothing is added afterwards, so positions and pointers to records stay valid. A
 * style lookup resolves the name, scores the family's faces and loads the winner; a character
 * lookup goes from faces in memory to faces on disk. The private methods expect the caller to hold
 * mutex_ and must not call the public lookups, which would lock it again.
 */
#include "pelorin/graphics/FontCatalogue.h"

#include "pelorin/graphics/Font.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pelorin {

namespace fs = std::filesystem;

namespace {

// Family names are compared folded to ASCII lower case, whatever the process locale: a Turkish locale
// must not turn the I of "DEJAVU SANS" into a dotless i.
std::string foldAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// The most faces taken from one collection file, however many it declares.
constexpr std::uint32_t maxFacesPerCollection = 256;
// Name tables outside these bounds are damaged, or too large to be worth reading during a scan.
constexpr std::uint32_t minNameTableLength = 6;
constexpr std::uint32_t maxNameTableLength = 1'048'576;
// The OS/2 bytes the scan needs: the weight class at 4 and the selection flags' low byte at 63.
constexpr std::uint32_t os2WeightEnd = 6;
constexpr std::uint32_t os2SelectionEnd = 64;

std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) { return std::uint32_t(be16(p)) << 16 | be16(p + 2); }
constexpr std::uint32_t tagOf(const char (&s)[5]) { return OpenTypeFont::makeTag(s); }

bool readAt(std::ifstream& in, std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& out)
{
    out.resize(count);
    // A short read leaves the stream in a failed state, in which the next read would fail too, so
    // one damaged face would hide the rest of its collection.
    in.clear();
    in.seekg(std::streamoff(offset));
    return bool(in.read(reinterpret_cast<char*>(out.data()), std::streamsize(count)));
}

bool hasFontExtension(const fs::path& path)
{
    const std::string extension = foldAscii(path.extension().string());
    return extension == ".ttf" || extension == ".otf" || extension == ".ttc" || extension == ".otc";
}

// Depth first, names in byte order, so that the scan order, and with it every tie and fallback, is the
// same on every machine. Links to files count; linked folders are not entered, so no loop can form.
void listFontFiles(const fs::path& folder, std::vector<std::pair<std::string, std::uint64_t>>& files)
{
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return;
    std::vector<fs::path> names;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        names.push_back(it->path());
    }
    std::sort(names.begin(), names.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const auto& path : names) {
        // symlink_status does not follow links, so a linked folder is not taken for a folder here;
        // the status call below then finds that it is no regular file and it is dropped.
        const auto linkStatus = fs::symlink_status(path, error);
        if (error)
            continue;
        if (fs::is_directory(linkStatus)) {
            listFontFiles(path, files);
            continue;
        }
        const auto status = fs::is_symlink(linkStatus) ? fs::status(path, error) : linkStatus;
        if (error || !fs::is_regular_file(status) || !hasFontExtension(path))
            continue;
        const auto size = fs::file_size(path, error);
        if (!error && size >= 12)
            files.emplace_back(path.string(), size);
    }
}

// Needs ranges sorted and disjoint, with inclusive ends. For 130 in {32, 126}, {160, 255} the
// search stops at the second range, and the one before it ends at 126, so the answer is false.
bool covers(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges, std::uint32_t c)
{
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                     [](std::uint32_t v, const auto& r) { return v < r.first; });
    return it != ranges.begin() && std::prev(it)->second >= c;
}

} // namespace

FontCatalogue::FontCatalogue(std::vector<std::string> folders) : folders_(std::move(folders)) {}

FontCatalogue& FontCatalogue::instance()
{
    static FontCatalogue catalogue(fontFolders());
    return catalogue;
}

std::vector<std::string> FontCatalogue::fontFolders()
{
    std::vector<std::string> folders{"/usr/share/fonts", "/usr/local/share/fonts"};
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // An empty variable counts as unset. The order of the folders is the scan order, which settles
    // ties between equal faces.
    if (dataHome && *dataHome)
        folders.push_back(std::string(dataHome) + "/fonts");
    else if (home && *home)
        folders.push_back(std::string(home) + "/.local/share/fonts");
    if (home && *home)
        folders.push_back(std::string(home) + "/.fonts");
    return folders;
}

void FontCatalogue::scan()
{
    if (scanned_)
        return;
    scanned_ = true;
    typefaceByKey_.clear();
    std::vector<std::pair<std::string, std::uint64_t>> files;
    for (const auto& folder : folders_)
        listFontFiles(folder, files);
    for (const auto& [path, size] : files)
        scanFile(path, size);
    for (std::size_t i = 0; i < records_.size(); ++i)
        recordsByFamily_[records_[i].foldedFamily].push_back(i);
}

// Appends a record for each usable face. Damage to one face skips that face alone, and offsets and
// lengths from the file are compared with its size in 64 bits so that the sums cannot wrap.
void FontCatalogue::scanFile(const std::string& path, std::uint64_t size)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> buffer;
    if (!in || !readAt(in, 0, 12, buffer))
        return;
    std::vector<std::uint64_t> faces;
    // A collection starts with a tag, a version and a face count, followed by one 32-bit offset
    // per face; a plain font is treated as one face at offset 0.
    if (be32(buffer.data()) == tagOf("ttcf")) {
        const std::uint32_t count = std::min(be32(buffer.data() + 8), maxFacesPerCollection);
        if (12 + 4 * std::uint64_t(count) > size || !readAt(in, 12, 4 * std::size_t(count), buffer))
            return;
        for (std::uint32_t i = 0; i < count; ++i)
            faces.push_back(be32(buffer.data() + 4 * i));
    } else {
        faces.push_back(0);
    }
    for (std::size_t index = 0; index < faces.size(); ++index) {
        const std::uint64_t o = faces[index];
        if (o + 12 > size || !readAt(in, o, 12, buffer))
            continue;
        const std::uint32_t version = be32(buffer.data());
        if (version != 0x00010000 && version != tagOf("OTTO") && version != tagOf("true"))
            continue;
        const std::uint32_t numTables = be16(buffer.data() + 4);
        if (numTables == 0 || o + 12 + 16 * std::uint64_t(numTables) > size
            || !readAt(in, o + 12, 16 * std::size_t(numTables), buffer))
            continue;
        bool outlines = false, head = false;
        OpenTypeFont::TableRecord name{}, os2{};
        bool hasName = false, hasOs2 = false;
        for (std::uint32_t t = 0; t < numTables; ++t) {
            const std::uint8_t* r = buffer.data() + 16 * t;
            // A directory record is 16 bytes: tag, checksum, offset and length. The offset counts
            // from the start of the file, in a collection too, so the face's own offset is not
            // added.
            const OpenTypeFont::TableRecord record{be32(r + 8), be32(r + 12)};
            if (std::uint64_t(record.offset) + record.length > size)
                continue;
            const std::uint32_t tag = be32(r);
            if (tag == tagOf("glyf") || tag == tagOf("CFF "))
                outlines = true;
            else if (tag == tagOf("head"))
                head = true;
            else if (tag == tagOf("name")) {
                // Copied out because the reads below reuse buffer, which still holds the directory
                // here.
                name = record;
                hasName = true;
            } else if (tag == tagOf("OS/2")) {
                os2 = record;
                hasOs2 = true;
            }
        }
        // A face without outlines, such as a bitmap-only font, or without a name to look up is
        // left out.
        if (!outlines || !head || !hasName || name.length < minNameTableLength || name.length > maxNameTableLength)
            continue;
        Record record;
        Entry& entry = record.entry;
        // Each OS/2 field counts when the table holds it, as in the parser, so that the face matched as
        // italic is the face that calls itself italic.
        if (hasOs2 && os2.length >= os2WeightEnd
            && readAt(in, os2.offset, std::min(os2.length, os2SelectionEnd), buffer)) {
            entry.weight = be16(buffer.data() + 4);
            if (os2.length >= os2SelectionEnd)
                entry.italic = (buffer[63] & 1) != 0;
        }
        if (!readAt(in, name.offset, name.length, buffer))
            continue;
        OpenTypeFont::decodeNames(buffer.data(), buffer.size(), entry.family, entry.style);
        if (entry.family.empty())
            continue;
        entry.path = path;
        // Skipped faces are counted too, so this stays the position in the collection's own list.
        entry.faceIndex = int(index);
        record.foldedFamily = foldAscii(entry.family);
        records_.push_back(std::move(record));
    }
}

bool FontCatalogue::isPresent(std::string_view family) const
{
    return recordsByFamily_.count(foldAscii(family)) != 0;
}

// Maps an empty or placeholder name to the first installed family in the matching list. An empty
// result means none is installed, which also holds before the scan, so the caller takes it as a
// miss and scans.
std::string FontCatalogue::resolveFamilyName(std::string_view name) const
{
    static constexpr std::array<const char*, 9> sansSerif{"Helvetica Neue", "Helvetica", "Arial", "Segoe UI",
                                                          "DejaVu Sans", "Liberation Sans", "Noto Sans", "Ubuntu",
                                                          "Cantarell"};
    static constexpr std::array<const char*, 6> serif{"Times New Roman", "Times", "Georgia", "DejaVu Serif",
                                                      "Liberation Serif", "Noto Serif"};
    static constexpr std::array<const char*, 8> monospaced{"Menlo", "Monaco", "Consolas", "Courier New",
                                                           "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono",
                                                           "Hack"};
    const auto firstPresent = [this](const auto& list) -> std::string {
        for (const char* candidate : list)
            if (isPresent(candidate))
                return candidate;
        return {};
    };
    if (name.empty() || name == "<Sans-Serif>")
        return firstPresent(sansSerif);
    if (name == "<Serif>")
        return firstPresent(serif);
    if (name == "<Monospaced>")
        return firstPresent(monospaced);
    // A fixed-width family asked for by name but not installed falls back to the fixed-width families
    // that are, rather than to the default sans, so that columns of figures keep lining up.
    if (!isPresent(name))
        for (const char* candidate : monospaced)
            if (name == candidate)
                if (std::string present = firstPresent(monospaced); !present.empty())
                    return present;
    return std::string(name);
}

// Scores each face: 100 less a tenth of its distance from the wanted weight, plus 50 for the right
// slant and 5 for a style named Regular when neither bold nor italic is asked for. For bold
// italic, an upright face of weight 700 gets 100 and an italic one of weight 400 gets 70 + 50 =
// 120, so slant wins.
FontCatalogue::Record* FontCatalogue::findBestFace(const std::string& family, bool bold, bool italic)
{
    const auto it = recordsByFamily_.find(foldAscii(family));
    if (it == recordsByFamily_.end())
        return nullptr;
    const int target = bold ? 700 : 400;
    Record* best = nullptr;
    int bestScore = -1;
    for (const std::size_t i : it->second) {
        Record& r = records_[i];
        int score = 100 - std::abs(r.entry.weight - target) / 10;
        if (r.entry.italic == italic)
            score += 50;
        if (!bold && !italic && foldAscii(r.entry.style) == "regular")
            score += 5;
        // The strict comparison gives a tie to the face scanned first. A weight far out of range,
        // such as 5000 against 400, scores below zero even with the right slant and is not chosen.
        if (score >= 0 && score > bestScore) {
            bestScore = score;
            best = &r;
        }
    }
    return best;
}

std::shared_ptr<Typeface> FontCatalogue::readFace(Record& record)
{
    std::error_code error;
    const fs::path path(record.entry.path);
    // The braces evaluate left to right, so error already holds the outcome of file_size when the
    // time is chosen. A missing file gets the same stamp each time and is not tried again until it
    // appears.
    const FileStamp stamp{fs::file_size(path, error), error ? 0 : fs::last_write_time(path, error).time_since_epoch().count()};
    if (record.failed && record.failedStamp == stamp)
        return {};
    fileReads_.fetch_add(1, std::memory_order_relaxed);
    auto typeface = Typeface::loadFromFile(record.entry.path, record.entry.faceIndex);
    record.failed = typeface == nullptr;
    // The stamp was taken before the read, so a file replaced during a failing read no longer
    // matches it and is tried again.
    record.failedStamp = stamp;
    return typeface;
}

std::shared_ptr<Typeface> FontCatalogue::loadTypeface(Record& record)
{
    // A failed load leaves the entry empty; the next call asks again, and readFace decides from
    // the stamp whether to read the file.
    if (!record.entry.typeface && !record.entry.path.empty())
        record.entry.typeface = readFace(record);
    return record.entry.typeface;
}

std::shared_ptr<Typeface> FontCatalogue::findTypeface(std::string_view name, bool bold, bool italic)
{
    const std::lock_guard lock(mutex_);
    thread_local std::string key;
    key.assign(name);
    // The style becomes one last digit from 0 to 3, so Arial in bold italic is Arial3. As the
    // digit is always added, a family called Arial3 in plain style has the distinct key Arial30.
    key += char('0' + (bold ? 1 : 0) + (italic ? 2 : 0));
    if (const auto it = typefaceByKey_.find(key); it != typefaceByKey_.end())
        return it->second;

    const auto search = [&](std::string_view requested) -> Record* {
        const std::string family = resolveFamilyName(requested);
        return family.empty() ? nullptr : findBestFace(family, bold, italic);
    };
    Record* face = search(name);
    // Before the scan every search misses, so the first request triggers it; later misses do not
    // scan again.
    if (!face && !scanned_) {
        scan();
        face = search(name);
    }
    if (!face && name != "<Sans-Serif>")
        face = search("<Sans-Serif>");
    if (face) {
        auto typeface = loadTypeface(*face);
        // A failure is not cached under the key, so a repaired file can still be picked up.
        if (typeface)
            typefaceByKey_[key] = typeface;
        return typeface;
    }
    // Last resort: the first face in scan order that loads, whatever its family or style.
    for (Record& r : records_) {
        if (auto typeface = loadTypeface(r)) {
            typefaceByKey_[key] = typeface;
            return typeface;
        }
    }
    return {};
}

// Asks the font's own face before taking the lock. A face found elsewhere is cached by character
// alone, so it serves every font that lacks the character, whatever its style.
std::shared_ptr<Typeface> FontCatalogue::findFallbackTypeface(std::uint32_t c, const Font& font)
{
    const auto& own = font.getTypeface();
    if (own && own->getGlyphIndex(c) != 0)
        return own;

    const std::lock_guard lock(mutex_);
    if (charactersWithoutFallback_.count(c) != 0)
        return own;
    if (const auto it = fallbackByCharacter_.find(c); it != fallbackByCharacter_.end())
        return it->second;
    const auto found = [&](const std::shared_ptr<Typeface>& typeface) {
        fallbackByCharacter_[c] = typeface;
        return typeface;
    };

    // Faces already in memory come first, since testing them costs no file read.
    for (const Record& r : records_)
        if (r.entry.typeface && r.entry.typeface->getGlyphIndex(c) != 0)
            return found(r.entry.typeface);

    scan();

    // The families the system offers for symbols and other scripts, then those of this platform's
    // usual packages, in the order they are most likely to cover a character.
    static constexpr std::array<const char*, 16> preferred{
        "Segoe UI Symbol", "Segoe UI", "Arial Unicode MS", "Microsoft YaHei", "Yu Gothic", "Malgun Gothic",
        "Nirmala UI", "Cambria Math", "DejaVu Sans", "Noto Sans Symbols", "Noto Sans Symbols 2",
        "Noto Sans CJK SC", "Noto Sans CJK JP", "Noto Sans CJK KR", "Noto Sans Devanagari", "Noto Sans Math"};
    for (const char* family : preferred) {
        const auto it = recordsByFamily_.find(foldAscii(family));
        if (it == recordsByFamily_.end())
            continue;
        for (const std::size_t i : it->second) {
            Record& r = records_[i];
            if (r.entry.italic || r.entry.weight > 500)
                continue;
            if (const auto typeface = loadTypeface(r); typeface && typeface->getGlyphIndex(c) != 0)
                return found(typeface);
            // Only the first upright face of weight 500 or less is tried in each family.
            // loadTypeface keeps it in memory even when it lacks the character, so the loop over
            // loaded faces tests it next time.
            break;
        }
    }

    // One upright face per family. A face read and dropped here keeps what it covers, so later
    // characters skip it without reading it again: otherwise every uncovered character would read a face
    // of every family.
    std::unordered_set<std::string_view> tried;
    for (Record& r : records_) {
        // The insert comes last so that a loaded, italic or pathless face does not use up its
        // family's turn. The set holds views into the records' names, which do not change during
        // the loop.
        if (r.entry.typeface || r.entry.path.empty() || r.entry.italic || !tried.insert(r.foldedFamily).second)
            continue;
        if (r.coverageKnown) {
            if (covers(r.coverage, c))
                if (const auto typeface = loadTypeface(r); typeface && typeface->getGlyphIndex(c) != 0)
                    return found(typeface);
            continue;
        }
        // readFace is used rather than loadTypeface, so that a face without the character is not
        // kept in its record.
        const auto typeface = readFace(r);
        if (!typeface)
            continue;
        if (typeface->getGlyphIndex(c) != 0) {
            r.entry.typeface = typeface;
            return found(typeface);
        }
        r.coverage = typeface->getFont().getMappedRanges();
        r.coverageKnown = true;
    }

    // Remembered so that a character no candidate draws does not repeat the whole search each time
    // it is laid out.
    charactersWithoutFallback_.insert(c);
    return own;
}

std::vector<std::string> FontCatalogue::getFamilyNames()
{
    const std::lock_guard lock(mutex_);
    scan();
    std::vector<std::string> names;
    for (const Record& r : records_)
        names.push_back(r.entry.family);
    std::sort(names.begin(), names.end());
    // unique removes only neighbouring equals, hence the sort before it.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<FontCatalogue::Entry> FontCatalogue::getEntries()
{
    const std::lock_guard lock(mutex_);
    scan();
    std::vector<Entry> entries;
    // The copies share their typefaces with the catalogue; a face not loaded yet has a null one.
    for (const Record& r : records_)
        entries.push_back(r.entry);
    return entries;
}

} // namespace pelorin
