#include "pelorin/graphics/RectangleList.h"

#include <array>

namespace pelorin {

namespace {

using Rect = Rectangle<int>;

// Cuts a rectangle's right and bottom edges at INT_MAX so that every edge of a member fits an int.
Rect normalised(Rect r)
{
    if (r.isEmpty())
        return {};
    return Rect::fromEdges(r.x, r.y, std::min<std::int64_t>(r.getRight(), INT_MAX),
                           std::min<std::int64_t>(r.getBottom(), INT_MAX));
}

// The parts of p not covered by e: top and bottom strips across p's full width, then left and right
// strips of the intersection's height.
void appendUncovered(std::vector<Rect>& out, const Rect& p, const Rect& e)
{
    const Rect cut = p.getIntersection(e);
    if (cut.isEmpty()) {
        out.push_back(p);
        return;
    }
    const std::int64_t x0 = cut.x, x1 = cut.getRight(), y0 = cut.y, y1 = cut.getBottom();
    if (p.y < e.y)
        out.push_back(Rect::fromEdges(p.x, p.y, p.getRight(), y0));
    if (y1 < p.getBottom())
        out.push_back(Rect::fromEdges(p.x, y1, p.getRight(), p.getBottom()));
    if (p.x < x0)
        out.push_back(Rect::fromEdges(p.x, y0, x0, y1));
    if (x1 < p.getRight())
        out.push_back(Rect::fromEdges(x1, y0, p.getRight(), y1));
}

// Two members merge when they share a whole edge and the merged size still fits an int.
bool canMerge(const Rect& a, const Rect& b)
{
    if (a.x == b.x && a.width == b.width && (a.getBottom() == b.y || b.getBottom() == a.y))
        return std::int64_t(a.height) + b.height <= INT_MAX;
    if (a.y == b.y && a.height == b.height && (a.getRight() == b.x || b.getRight() == a.x))
        return std::int64_t(a.width) + b.width <= INT_MAX;
    return false;
}

// Finds merge partners by scanning every live member; exact for any list, linear per lookup.
class ScanFinder {
public:
    ScanFinder(const std::vector<Rect>& rects, const std::vector<char>& alive, std::vector<int> candidates)
        : rects_(rects), alive_(alive), candidates_(std::move(candidates))
    {
    }
    int partnerAbove(int slot) const
    {
        for (int s = slot + 1; s < int(rects_.size()); ++s)
            if (alive_[std::size_t(s)] && canMerge(rects_[std::size_t(slot)], rects_[std::size_t(s)]))
                return s;
        return -1;
    }
    int partnerBelow(int slot) const
    {
        for (int s = 0; s < slot; ++s)
            if (alive_[std::size_t(s)] && canMerge(rects_[std::size_t(slot)], rects_[std::size_t(s)]))
                return s;
        return -1;
    }
    void remove(int) {}
    bool insert(int) { return true; }
    // The first live candidate after `slot`; candidates are ascending.
    int nextCandidate(int slot)
    {
        while (next_ < candidates_.size() && (candidates_[next_] <= slot || !alive_[std::size_t(candidates_[next_])]))
            ++next_;
        return next_ < candidates_.size() ? candidates_[next_] : -1;
    }

private:
    const std::vector<Rect>& rects_;
    const std::vector<char>& alive_;
    std::vector<int> candidates_;
    std::size_t next_ = 0;
};

// Finds merge partners through an index of members by each edge. Members that do not overlap have at
// most one partner across each edge, so every key names one member; a repeated key (an overlapping
// list) makes insert fail and the caller falls back to scanning. The index is one flat table with
// linear probing whose entries hold a hash tag and a member, the key being read back from the member:
// the lookups miss cache more than they compute, so the table is kept small.
class EdgeFinder {
public:
    EdgeFinder(const std::vector<Rect>& rects, const std::vector<char>& alive) : rects_(rects), alive_(alive)
    {
        std::size_t capacity = 16;
        while (capacity * 2 < rects.size() * 4 * 3) // four keys per member, at most two thirds full
            capacity *= 2;
        table_.assign(capacity, Entry{});
        mask_ = capacity - 1;
    }
    bool insertAll()
    {
        for (int s = 0; s < int(rects_.size()); ++s)
            if (!insert(s))
                return false;
        return true;
    }
    int partnerAbove(int slot) const { return best(slot, [slot](int s) { return s > slot; }); }
    int partnerBelow(int slot) const { return best(slot, [slot](int s) { return s < slot; }); }
    // Must be called while the member still has the shape it was inserted with.
    void remove(int slot)
    {
        for (const Key& k : ownKeys(rects_[std::size_t(slot)]))
            erase(k);
    }
    bool insert(int slot)
    {
        for (const Key& k : ownKeys(rects_[std::size_t(slot)])) {
            const std::uint64_t h = hash(k);
            std::size_t i = std::size_t(h) & mask_;
            for (; table_[i].slot >= 0; i = (i + 1) & mask_)
                if (matches(table_[i], h, k))
                    return false;
            table_[i] = Entry{tagOf(h, k.kind), slot};
        }
        return true;
    }
    // The cursor's frontier only grows, so the search resumes where the last one stopped.
    int nextCandidate(int slot)
    {
        next_ = std::max(next_, slot + 1);
        while (next_ < int(rects_.size()) && !alive_[std::size_t(next_)])
            ++next_;
        return next_ < int(rects_.size()) ? next_ : -1;
    }

private:
    // Which edge a key describes, then the edge's span and its position.
    struct Key {
        int kind, span0, span1, position;
        bool operator==(const Key&) const = default;
    };
    struct Entry {
        std::uint32_t tag = 0;
        int slot = -1; // -1: free
    };
    enum { top, bottom, left, right };

    static std::uint64_t mix(std::uint64_t h)
    {
        h ^= h >> 30;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 27;
        h *= 0x94D049BB133111EBull;
        return h ^ (h >> 31);
    }
    static std::uint64_t hash(const Key& k)
    {
        const std::uint64_t spans = (std::uint64_t(std::uint32_t(k.span0)) << 32) | std::uint32_t(k.span1);
        const std::uint64_t where = (std::uint64_t(std::uint32_t(k.position)) << 2) | std::uint32_t(k.kind);
        return mix(mix(spans) ^ where);
    }
    // The hash's high bits with the key's kind in the lowest two, so an entry knows its key.
    static std::uint32_t tagOf(std::uint64_t h, int kind) { return (std::uint32_t(h >> 32) & ~3u) | std::uint32_t(kind); }
    bool matches(const Entry& e, std::uint64_t h, const Key& k) const
    {
        return e.tag == tagOf(h, k.kind) && ownKey(rects_[std::size_t(e.slot)], k.kind) == k;
    }
    int find(const Key& k) const
    {
        const std::uint64_t h = hash(k);
        for (std::size_t i = std::size_t(h) & mask_; table_[i].slot >= 0; i = (i + 1) & mask_)
            if (matches(table_[i], h, k))
                return table_[i].slot;
        return -1;
    }
    // Removes a key and shifts later entries of its probe run back, so no tombstones pile up.
    void erase(const Key& k)
    {
        const std::uint64_t h = hash(k);
        std::size_t i = std::size_t(h) & mask_;
        while (table_[i].slot >= 0 && !matches(table_[i], h, k))
            i = (i + 1) & mask_;
        if (table_[i].slot < 0)
            return;
        for (std::size_t j = (i + 1) & mask_; table_[j].slot >= 0; j = (j + 1) & mask_) {
            const Entry& e = table_[j];
            const std::size_t home = homeOf(e);
            // The entry at j may move to the hole at i unless its home lies cyclically in (i, j].
            const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!stays) {
                table_[i] = e;
                i = j;
            }
        }
        table_[i].slot = -1;
    }
    // Where an entry's key hashes to; its member still has the shape it was inserted with.
    std::size_t homeOf(const Entry& e) const
    {
        return std::size_t(hash(ownKey(rects_[std::size_t(e.slot)], int(e.tag & 3u)))) & mask_;
    }

    // The keys under which a member is found: its top, bottom, left and right edges.
    static Key ownKey(const Rect& r, int kind)
    {
        switch (kind) {
        case top: return {top, r.x, r.width, r.y};
        case bottom: return {bottom, r.x, r.width, int(r.getBottom())};
        case left: return {left, r.y, r.height, r.x};
        default: return {right, r.y, r.height, int(r.getRight())};
        }
    }
    static std::array<Key, 4> ownKeys(const Rect& r)
    {
        return {ownKey(r, top), ownKey(r, bottom), ownKey(r, left), ownKey(r, right)};
    }
    // The keys of the members that would share an edge with r: below, above, right of and left of it.
    static std::array<Key, 4> partnerKeys(const Rect& r)
    {
        return {Key{top, r.x, r.width, int(r.getBottom())}, Key{bottom, r.x, r.width, r.y},
                Key{left, r.y, r.height, int(r.getRight())}, Key{right, r.y, r.height, r.x}};
    }
    template <typename Accept>
    int best(int slot, Accept accept) const
    {
        int found = -1;
        const Rect& r = rects_[std::size_t(slot)];
        for (const Key& k : partnerKeys(r)) {
            const int s = find(k);
            if (s >= 0 && accept(s) && (found < 0 || s < found) && canMerge(r, rects_[std::size_t(s)]))
                found = s;
        }
        return found;
    }

    const std::vector<Rect>& rects_;
    const std::vector<char>& alive_;
    std::vector<Entry> table_;
    std::size_t mask_ = 0;
    int next_ = 0;
};

// Follows the rescan-from-the-first-pair rule without rescanning. The cursor is the lowest member that
// may still have a partner after it: every member before it has none, except with the member a merge
// has just changed, which is why each merge looks back once for a lower partner of the changed member.
// Members between the cursor and `frontier` are known to have no later partner and are skipped.
// Returns false when the finder gave up; the list is then still a valid intermediate state.
template <typename Finder>
bool runMerges(std::vector<Rect>& rects, std::vector<char>& alive, Finder& finder)
{
    const auto merge = [&](int into, int from) {
        finder.remove(into);
        finder.remove(from);
        rects[std::size_t(into)] = rects[std::size_t(into)].getUnion(rects[std::size_t(from)]);
        alive[std::size_t(from)] = 0;
        return finder.insert(into);
    };
    int frontier = -1;
    int cursor = finder.nextCandidate(-1);
    while (cursor >= 0) {
        const int partner = finder.partnerAbove(cursor);
        if (partner < 0) {
            frontier = std::max(frontier, cursor);
            cursor = finder.nextCandidate(frontier);
            continue;
        }
        if (!merge(cursor, partner))
            return false;
        for (int lower = finder.partnerBelow(cursor); lower >= 0; lower = finder.partnerBelow(cursor)) {
            frontier = std::max(frontier, cursor);
            if (!merge(lower, cursor))
                return false;
            cursor = lower;
        }
    }
    return true;
}

void compact(std::vector<Rect>& rects, const std::vector<char>& alive)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (alive[i])
            rects[out++] = rects[i];
    rects.resize(out);
}

// Scanning is exact for any list; used when the edge index cannot be (overlapping members).
void consolidateByScanning(std::vector<Rect>& rects)
{
    std::vector<char> alive(rects.size(), 1);
    std::vector<int> all(rects.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = int(i);
    ScanFinder finder(rects, alive, std::move(all));
    runMerges(rects, alive, finder);
    compact(rects, alive);
}

// Past this many new pieces an add indexes the whole list instead of scanning it per lookup; below it,
// scanning the members a few times costs less than building the index (measured on repaint areas).
constexpr std::size_t kMaxPiecesForScanning = 64;

} // namespace

RectangleList::RectangleList(std::vector<Rectangle<int>> members)
{
    rects_.reserve(members.size());
    for (const Rect& r : members)
        if (const Rect n = normalised(r); !n.isEmpty())
            rects_.push_back(n);
    consolidated_ = rects_.size() <= 1;
}

void RectangleList::add(Rectangle<int> r)
{
    r = normalised(r);
    if (r.isEmpty())
        return;
    if (rects_.empty()) {
        rects_.push_back(r);
        consolidated_ = true;
        return;
    }
    std::vector<Rect> pieces{r}, next;
    for (const Rect& member : rects_) {
        if (!member.intersects(r))
            continue; // leaves every piece whole
        next.clear();
        for (const Rect& p : pieces)
            appendUncovered(next, p, member);
        pieces.swap(next);
        if (pieces.empty())
            return;
    }
    const std::size_t firstNew = rects_.size();
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
    consolidateAppended(firstNew);
}

void RectangleList::consolidateAppended(std::size_t firstNew)
{
    const std::size_t added = rects_.size() - firstNew;
    if (!consolidated_ || added > kMaxPiecesForScanning) {
        consolidate();
        return;
    }
    // The old members cannot merge among themselves, so the first merge involves a new piece: the
    // cursor needs to visit only old members that touch a new piece, and the new pieces.
    std::vector<int> candidates;
    for (std::size_t i = 0; i < firstNew; ++i)
        for (std::size_t p = firstNew; p < rects_.size(); ++p)
            if (canMerge(rects_[i], rects_[p])) {
                candidates.push_back(int(i));
                break;
            }
    for (std::size_t p = firstNew; p < rects_.size(); ++p)
        candidates.push_back(int(p));
    std::vector<char> alive(rects_.size(), 1);
    ScanFinder finder(rects_, alive, std::move(candidates));
    runMerges(rects_, alive, finder);
    compact(rects_, alive);
    consolidated_ = true;
}

void RectangleList::consolidate()
{
    std::vector<char> alive(rects_.size(), 1);
    bool exact;
    {
        EdgeFinder finder(rects_, alive);
        exact = finder.insertAll() && runMerges(rects_, alive, finder);
    }
    compact(rects_, alive);
    if (!exact)
        consolidateByScanning(rects_);
    consolidated_ = true;
}

void RectangleList::subtract(Rectangle<int> r)
{
    r = normalised(r);
    if (r.isEmpty() || rects_.empty())
        return;
    std::vector<Rect> out;
    out.reserve(rects_.size() + 4);
    bool touched = false;
    for (const Rect& member : rects_) {
        touched = touched || member.intersects(r);
        appendUncovered(out, member, r);
    }
    rects_.swap(out);
    consolidated_ = consolidated_ && !touched;
}

bool RectangleList::clipTo(Rectangle<int> r)
{
    r = normalised(r);
    std::size_t out = 0;
    bool changed = false;
    for (const Rect& member : rects_) {
        const Rect cut = member.getIntersection(r);
        if (cut.isEmpty())
            continue;
        changed = changed || !(cut == member);
        rects_[out++] = cut;
    }
    rects_.resize(out);
    consolidated_ = consolidated_ && !changed;
    return !rects_.empty();
}

bool RectangleList::clipTo(const RectangleList& other)
{
    if (other.rects_.size() == 1)
        return clipTo(other.rects_.front());
    std::vector<Rect> out;
    for (const Rect& a : rects_)
        for (const Rect& b : other.rects_)
            if (const Rect cut = a.getIntersection(b); !cut.isEmpty())
                out.push_back(cut);
    rects_.swap(out);
    consolidated_ = rects_.size() <= 1;
    return !rects_.empty();
}

bool RectangleList::intersectsRectangle(Rectangle<int> r) const
{
    r = normalised(r);
    if (r.isEmpty())
        return false;
    for (const Rect& member : rects_)
        if (member.intersects(r))
            return true;
    return false;
}

Rectangle<int> RectangleList::getBounds() const
{
    Rect bounds;
    for (const Rect& member : rects_)
        bounds = bounds.getUnion(member);
    return bounds;
}

} // namespace pelorin
