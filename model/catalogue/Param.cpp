#include "model/catalogue/Param.h"

#include <algorithm>
#include <cstddef>

namespace lirvo {
namespace {

// The index of the first key whose frame is not below `frame`, searched by halves. Written out rather
// than std::lower_bound so that a list read from a damaged file, out of order, gives a wrong answer at
// worst and never leaves the list.
std::size_t lowerBound(const std::vector<Keyframe>& keys, std::int64_t frame)
{
    std::size_t low = 0;
    std::size_t high = keys.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (keys[middle].frame < frame)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void insertInOrder(std::vector<Keyframe>& keys, const Keyframe& key)
{
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(lowerBound(keys, key.frame)), key);
}

} // namespace

double Param::valueAt(std::int64_t frame) const
{
    if (keys.empty())
        return value;
    const Keyframe& first = keys.front();
    const Keyframe& last = keys.back();
    if (frame <= first.frame)
        return first.value;
    if (frame >= last.frame)
        return last.value;

    // The first key after `frame`, searched among indices 1 .. size-1 only: the last key lies after
    // `frame` and the first does not, so K0 below always exists, whatever order the list is in. The
    // halving has no data-dependent branch (the step compiles to a conditional move): frames that jump
    // about, as in scrubbing or retiming, would otherwise mispredict at every step.
    std::size_t low = 1;
    std::size_t length = keys.size() - 1;
    while (length > 1) {
        const std::size_t half = length / 2;
        low = keys[low + half - 1].frame <= frame ? low + half : low;
        length -= half;
    }
    return segmentValue(keys[low - 1], keys[low], frame);
}

void Param::setValueAt(std::int64_t frame, double newValue)
{
    if (keys.empty()) {
        value = newValue;
        return;
    }
    const std::size_t at = lowerBound(keys, frame);
    if (at < keys.size() && keys[at].frame == frame) {
        keys[at].value = newValue;
        return;
    }
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), Keyframe{frame, newValue});
}

void Param::setAnimated(bool on, std::int64_t frame)
{
    if (on == animated())
        return;
    if (on) {
        keys.push_back(Keyframe{frame, value});
    } else {
        value = valueAt(frame);
        keys.clear();
    }
}

bool Param::hasKeyAt(std::int64_t frame) const { return findKey(frame) != nullptr; }

Keyframe* Param::findKey(std::int64_t frame)
{
    return const_cast<Keyframe*>(static_cast<const Param&>(*this).findKey(frame));
}

const Keyframe* Param::findKey(std::int64_t frame) const
{
    for (const Keyframe& key : keys)
        if (key.frame == frame)
            return &key;
    return nullptr;
}

void Param::moveKey(std::int64_t from, std::int64_t to)
{
    if (from == to)
        return;
    const Keyframe* source = findKey(from);
    if (source == nullptr)
        return;
    Keyframe moved = *source;
    moved.frame = to;
    std::erase_if(keys, [&](const Keyframe& key) { return key.frame == from || key.frame == to; });
    insertInOrder(keys, moved);
}

void Param::removeKey(std::int64_t frame)
{
    if (keys.size() == 1 && keys.front().frame == frame) {
        value = keys.front().value;
        keys.clear();
        return;
    }
    std::erase_if(keys, [&](const Keyframe& key) { return key.frame == frame; });
}

} // namespace lirvo
