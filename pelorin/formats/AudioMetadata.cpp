/*
 * Stores text tags in insertion order, with an index from the folded key to the tag's place in
 * `tags_`. Lookups and updates go through that index, so keys match without regard to ASCII case.
 */
#include "pelorin/formats/AudioMetadata.h"

namespace pelorin {

namespace {

// Other bytes pass unchanged, so accented letters in UTF-8 keep their case.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view key)
{
    std::string out(key);
    for (char& c : out)
        c = foldAscii(c);
    return out;
}

} // namespace

bool AudioMetadata::keysEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    return true;
}

const AudioMetadata::Tag* AudioMetadata::find(std::string_view key) const
{
    const auto it = index_.find(folded(key));
    return it == index_.end() ? nullptr : &tags_[it->second];
}

void AudioMetadata::set(std::string_view key, std::string_view value)
{
    // The new tag's index is the size before the append. Setting "TITLE" after "Title" replaces
    // the value but keeps the first spelling and place.
    const auto [it, inserted] = index_.try_emplace(folded(key), tags_.size());
    if (inserted)
        tags_.emplace_back(std::string(key), std::string(value));
    else
        tags_[it->second].second.assign(value);
}

std::string AudioMetadata::get(std::string_view key) const
{
    const Tag* tag = find(key);
    // An absent tag and an empty one look alike here; has tells them apart.
    return tag != nullptr ? tag->second : std::string();
}

bool AudioMetadata::has(std::string_view key) const { return find(key) != nullptr; }

bool AudioMetadata::operator==(const AudioMetadata& other) const
{
    // Unlike lookups, this compares key spelling and tag order exactly.
    return tags_ == other.tags_ && loops == other.loops && cues == other.cues && instrument == other.instrument
        && wavetableCycle == other.wavetableCycle && encoderDelay == other.encoderDelay
        && encoderPadding == other.encoderPadding;
}

} // namespace pelorin
