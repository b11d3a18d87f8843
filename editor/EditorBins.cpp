/*
 * Keeps the records that surround the media pool: bins, labels, subclips and replaced frame rates.
 * They are written straight to the editor's members, after which the project is marked modified
 * and listeners are told; only the clip speeds in interpretFootage go through a named step. A bin
 * is known by its name alone, so renaming or deleting one has to update both the list and the item
 * map. Media and subclips share the bin and label maps, and ids from Subclip::kFirstSubclipId up
 * are tried as subclips first.
 */
#include "editor/Editor.h"

#include "model/edit/EditClips.h"
#include "model/io/Translate.h"
#include "model/records/SequenceLimits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lirvo {
namespace {

constexpr std::int32_t kLabelCount = 8;

// The name read as a file name: no folders, no last extension.
std::string stemOf(const std::string& name)
{
    const std::size_t slash = name.find_last_of('/');
    std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
    // A leading dot is part of the name, so ".clip" stays whole, while "a/b.tar.gz" becomes
    // "b.tar".
    if (const std::size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
        stem.erase(dot);
    return stem;
}

} // namespace

std::string Editor::newBin()
{
    // Takes the lowest free number: with "Bin 1" and "Bin 3" present the result is "Bin 2".
    for (std::int32_t n = 1;; ++n) {
        std::string name = trFormat("Bin {}", n);
        if (std::find(bins.begin(), bins.end(), name) == bins.end()) {
            bins.push_back(name);
            setModified(true);
            notifyListeners(&Listener::mediaChanged);
            return name;
        }
    }
}

void Editor::renameBin(const std::string& oldName, const std::string& newName)
{
    // A name already taken is refused, because items point to their bin by name and two equal
    // names would merge their contents.
    if (newName.empty() || newName == oldName || std::find(bins.begin(), bins.end(), newName) != bins.end())
        return;
    std::replace(bins.begin(), bins.end(), oldName, newName);
    for (auto& [id, bin] : binItems)
        if (bin == oldName)
            bin = newName;
    setModified(true);
    notifyListeners(&Listener::mediaChanged);
}

void Editor::deleteBin(const std::string& name)
{
    std::erase(bins, name);
    // Items of the bin lose their entry and so belong to no bin; they are not deleted themselves.
    std::erase_if(binItems, [&](const auto& entry) { return entry.second == name; });
    setModified(true);
    notifyListeners(&Listener::mediaChanged);
}

void Editor::moveToBin(const std::vector<std::int32_t>& itemIds, const std::string& bin)
{
    for (const std::int32_t id : itemIds) {
        // No bin is stored as no entry, which binOf reports as an empty string.
        if (bin.empty())
            binItems.erase(id);
        else
            binItems[id] = bin;
    }
    setModified(true);
    notifyListeners(&Listener::mediaChanged);
}

void Editor::setLabel(const std::vector<std::int32_t>& itemIds, std::int32_t label)
{
    for (const std::int32_t id : itemIds) {
        // Any value outside 1 to 8, 0 included, clears the label, and labelOf then answers 0.
        if (label >= 1 && label <= kLabelCount)
            labels[id] = label;
        else
            labels.erase(id);
    }
    setModified(true);
    notifyListeners(&Listener::mediaChanged);
    notifyListeners(&Listener::sequenceChanged);
}

std::int32_t Editor::labelOf(std::int32_t itemId) const
{
    const auto it = labels.find(itemId);
    return it == labels.end() ? 0 : it->second;
}

std::string Editor::binOf(std::int32_t itemId) const
{
    const auto it = binItems.find(itemId);
    return it == binItems.end() ? std::string() : it->second;
}

std::int32_t Editor::makeSubclips(std::int32_t mediaId, double in, double out, const std::string& name)
{
    const auto item = mediaPool.find(mediaId);
    // A NaN start must be stopped here: comparisons with NaN are false, so it would pass the
    // length test below.
    if (!item || item->kind == MediaItem::image || std::isnan(in) || std::isnan(out))
        return 0;
    // An end that is negative or past the media means the media's end. For 10 seconds of media, -2
    // to 15 becomes 0 to 10.
    const double end = out >= 0.0 && out <= item->duration ? out : item->duration;
    const double start = std::max(in, 0.0);
    // The shortest subclip is one sequence frame, 0.04 seconds at 25 fps; the floor of 1.0 keeps a
    // zero rate out of the division.
    if (end - start < 1.0 / std::max(sequence.fps, 1.0))
        return 0;
    // The new id is one above the highest in use. The largest integer is passed over, since adding
    // 1 to it would overflow.
    std::int32_t id = Subclip::kFirstSubclipId + 1;
    std::int32_t n = 1;
    for (const Subclip& subclip : subclips) {
        if (subclip.id < std::numeric_limits<std::int32_t>::max())
            id = std::max(id, subclip.id + 1);
        if (subclip.mediaId == mediaId)
            ++n;
    }
    // With the two largest ids both in use, the lower one proposes the higher, which is taken.
    if (std::any_of(subclips.begin(), subclips.end(), [id](const Subclip& s) { return s.id == id; }))
        return 0; // the id space is used up
    Subclip subclip{id, mediaId, name.empty() ? trFormat("{} Subclip {:02}", stemOf(item->name), n) : name, start, end};
    subclips.push_back(std::move(subclip));
    // The subclip starts with the bin and label of its media; later changes to either do not
    // follow.
    if (const auto bin = binItems.find(mediaId); bin != binItems.end())
        binItems[id] = bin->second;
    if (const auto label = labels.find(mediaId); label != labels.end())
        labels[id] = label->second;
    setModified(true);
    notifyListeners(&Listener::mediaChanged);
    return id;
}

void Editor::renameSubclip(std::int32_t subclipId, const std::string& name)
{
    if (name.empty())
        return;
    for (Subclip& subclip : subclips)
        if (subclip.id == subclipId)
            subclip.name = name;
    setModified(true);
    notifyListeners(&Listener::mediaChanged);
}

void Editor::deleteSubclip(std::int32_t subclipId)
{
    std::erase_if(subclips, [subclipId](const Subclip& subclip) { return subclip.id == subclipId; });
    // These entries must go too: deleting the highest id frees it for the next subclip, which
    // would otherwise inherit them.
    labels.erase(subclipId);
    binItems.erase(subclipId);
    setModified(true);
    notifyListeners(&Listener::mediaChanged);
}

void Editor::openInSource(std::int32_t itemId)
{
    if (itemId >= Subclip::kFirstSubclipId)
        if (const Subclip* subclip = findSubclip(itemId)) {
            const Subclip cut = *subclip;
            setSourceMedia(cut.mediaId);
            sourceIn = cut.in;
            sourceOut = cut.out;
            setSourceTime(cut.in);
            setModified(true);
            notifyListeners(&Listener::sourceChanged);
            return;
        }
    setSourceMedia(itemId);
}

std::optional<double> Editor::interpretedFps(std::int32_t mediaId) const
{
    const auto it = interpretFps.find(mediaId);
    if (it == interpretFps.end())
        return std::nullopt;
    return it->second;
}

void Editor::interpretFootage(std::int32_t mediaId, double fps)
{
    const auto item = mediaPool.find(mediaId);
    if (!item || !(item->fps > 0.0))
        return;
    // A rate the project file would refuse is no interpretation; 0 or less clears one.
    if (std::isnan(fps) || (fps > 0.0 && !isValidFrameRate(fps)))
        return;
    const double oldFactor = footageSpeedFactor(mediaId);
    // A rate equal to the media's own is stored as no interpretation.
    if (fps > 0.0 && std::abs(fps - item->fps) > 1e-6)
        interpretFps[mediaId] = fps;
    else
        interpretFps.erase(mediaId);
    const double newFactor = footageSpeedFactor(mediaId);
    setModified(true);
    notifyListeners(&Listener::mediaChanged);
    if (std::abs(newFactor - oldFactor) < 1e-9)
        return;
    // Speeds are scaled by the ratio of the factors, so that earlier speed changes survive: going
    // from factor 1 to 0.5 turns a speed of 80 into 40.
    std::vector<std::pair<std::int32_t, double>> speeds;
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                if ((clip.kind == ClipKind::video || clip.kind == ClipKind::audio) && clip.media == mediaId)
                    speeds.emplace_back(clip.id, clip.speed * newFactor / oldFactor);
    if (speeds.empty())
        return;
    performInStep("Interpret Footage", [&speeds](Sequence& s) {
        for (const auto& [id, speed] : speeds)
            edit::setSpeed(s, {id}, speed, false);
    });
}

} // namespace lirvo
