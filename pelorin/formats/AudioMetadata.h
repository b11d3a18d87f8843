#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pelorin {

// What an audio file says about itself besides its samples, in one vocabulary shared by every format, so
// metadata read from one format can be written to another. Positions count sample frames from the first
// frame of the audio data; loop ends are exclusive.
class AudioMetadata {
public:
    enum LoopType : std::uint8_t { forward = 0, alternating = 1, backward = 2 };

    struct Loop {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint8_t type = forward;
        std::uint32_t playCount = 0; // 0: endless
        std::uint32_t identifier = 0;
        bool operator==(const Loop&) const = default;
    };

    struct Cue {
        std::uint32_t identifier = 0;
        std::uint64_t position = 0;
        std::string label;
        bool operator==(const Cue&) const = default;
    };

    // Created with these defaults when a file holds instrument data, then overwritten by what it gives.
    struct Instrument {
        std::int32_t rootNote = 60;
        std::int32_t fineTune = 0; // cents
        std::int32_t gain = 0;     // decibels
        std::int32_t lowNote = 0;
        std::int32_t highNote = 127;
        std::int32_t lowVelocity = 1;
        std::int32_t highVelocity = 127;
        bool operator==(const Instrument&) const = default;
    };

    using Tag = std::pair<std::string, std::string>;

    // Same length and same bytes once A-Z are folded to a-z; no other folding.
    static bool keysEqual(std::string_view a, std::string_view b);

    // Replaces the value of the tag whose key equals `key` (its stored key keeps its first spelling), or
    // appends a new tag.
    void set(std::string_view key, std::string_view value);
    // The value, or an empty text when there is no such tag.
    std::string get(std::string_view key) const;
    bool has(std::string_view key) const;

    // In order of first insertion.
    const std::vector<Tag>& tags() const { return tags_; }

    std::vector<Loop> loops;
    std::vector<Cue> cues;
    std::optional<Instrument> instrument;
    std::optional<std::uint32_t> wavetableCycle;
    std::int32_t encoderDelay = 0;
    std::int32_t encoderPadding = 0;

    bool operator==(const AudioMetadata& other) const;

private:
    const Tag* find(std::string_view key) const;

    std::vector<Tag> tags_;
    // Folded key to index in tags_: a file with a million comments still reads in well under a second.
    std::unordered_map<std::string, std::size_t> index_;
};

} // namespace pelorin
