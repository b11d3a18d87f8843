#pragma once

#include "pelorin/graphics/Typeface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pelorin {

class Font;

// The register of installed font faces: which typeface draws a family in a style, which typeface can draw
// a character a font lacks, and which families exist. The folders are scanned once, reading only each
// file's directory, OS/2 and name tables; typefaces load on first use and stay. One mutex covers every
// lookup, the scan and every load.
class FontCatalogue {
public:
    struct Entry {
        std::string family;
        std::string style;
        std::string path;
        int faceIndex = 0;
        int weight = 400;
        bool italic = false;
        std::shared_ptr<Typeface> typeface;
    };

    // Over the given folders, in this order; the process-wide instance uses fontFolders().
    explicit FontCatalogue(std::vector<std::string> folders);
    FontCatalogue(const FontCatalogue&) = delete;
    FontCatalogue& operator=(const FontCatalogue&) = delete;

    static FontCatalogue& instance();
    // The system folder, the local one, the user's data folder and the user's old-style folder.
    static std::vector<std::string> fontFolders();

    std::shared_ptr<Typeface> findTypeface(std::string_view name, bool bold, bool italic);
    // A typeface with a glyph for `codePoint`, or the font's own when no installed face has one.
    std::shared_ptr<Typeface> findFallbackTypeface(std::uint32_t codePoint, const Font& font);
    // Every family once, in byte order.
    std::vector<std::string> getFamilyNames();

    // The faces found, in scan order, scanning first when needed.
    std::vector<Entry> getEntries();
    // How many times a font file has been read whole, to show that each is read only as often as needed.
    std::uint64_t getNumFileReads() const { return fileReads_.load(std::memory_order_relaxed); }

private:
    // What the catalogue remembers of a face beyond its entry.
    struct FileStamp {
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Record {
        Entry entry;
        std::string foldedFamily;
        // Known once the face has been read and dropped by a fallback search: the characters it draws.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> coverage;
        bool coverageKnown = false;
        // A failed read is not repeated while the file keeps this size and modification time.
        bool failed = false;
        FileStamp failedStamp;
    };

    void scan();
    void scanFile(const std::string& path, std::uint64_t size);
    std::string resolveFamilyName(std::string_view name) const;
    Record* findBestFace(const std::string& family, bool bold, bool italic);
    std::shared_ptr<Typeface> readFace(Record& record);
    std::shared_ptr<Typeface> loadTypeface(Record& record);
    bool isPresent(std::string_view family) const;

    std::vector<std::string> folders_;
    std::mutex mutex_;
    std::vector<Record> records_;
    std::unordered_map<std::string, std::vector<std::size_t>> recordsByFamily_; // folded family
    bool scanned_ = false;
    std::unordered_set<std::uint32_t> charactersWithoutFallback_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Typeface>> fallbackByCharacter_;
    std::unordered_map<std::string, std::shared_ptr<Typeface>> typefaceByKey_;
    std::atomic<std::uint64_t> fileReads_{0};
};

} // namespace pelorin
