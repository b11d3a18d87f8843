/*
 * Turns a path into the outline of its stroke, as a new path to be filled. createStrokedPath
 * flattens the source to polylines, lets a Dasher cut them when the pattern is usable, drops
 * repeated points and hands the rest to a StrokeBuilder, which appends the contours. One Dasher
 * serves the whole stroke, so its budget runs on from line to line while the pattern restarts on
 * each. The result stays in the source's coordinates; the transform only sets how finely curves
 * are cut.
 */
#include "pelorin/graphics/PathStrokeType.h"

#include "pelorin/graphics/PathFlattening.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelorin {

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;
constexpr float kTwoPi = 6.2831855f;
// The finest step of a round joint or cap, so thick strokes at huge scales stay bounded.
constexpr float kMinArcStep = 0.05f;
// Normals closer than this on both axes count as a straight joint.
constexpr float kStraightJoint = 0.000001f;

Point<float> operator*(Point<float> p, float s) { return {p.x * s, p.y * s}; }
Point<float> operator-(Point<float> p) { return {-p.x, -p.y}; }

// The direction turned by a quarter turn: (0, 0) to (10, 0) gives (0, 1). Equal points give a zero
// vector, which would pull the outline onto the line, so repeated points are removed before the
// builder runs.
Point<float> normalOf(Point<float> a, Point<float> b)
{
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0))
        return {};
    return {-(b.y - a.y) / len, (b.x - a.x) / len};
}

Point<float> directionOf(Point<float> a, Point<float> b)
{
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0))
        return {};
    return {(b.x - a.x) / len, (b.y - a.y) / len};
}

// Cuts polylines into their dashes. The start of the pattern is found once; every polyline starts there.
class Dasher {
public:
    Dasher(const std::vector<float>& lengths, float offset)
    {
        lengths_.reserve(lengths.size());
        for (const float v : lengths)
            lengths_.push_back(v > 0 ? double(v) : 0.0); // negative and NaN lengths count as 0
        for (const double v : lengths_)
            total_ += v;
        if (!(total_ > 0) || !std::isfinite(total_))
            return;
        active_ = true;

        // With an odd count the dashes and gaps swap roles on every round, so the pattern repeats only
        // after two rounds.
        const std::size_t count = lengths_.size();
        const double period = count % 2 == 1 ? 2 * total_ : total_;
        // Lengths 4 and 2 with offset 5 skip the dash and start in the gap with 1 left of it. An
        // offset of -1 wraps to 5 and starts in the same place.
        double phase = std::isfinite(offset) ? std::fmod(double(offset), period) : 0.0;
        if (phase < 0)
            phase += period;
        std::size_t steps = 0;
        const std::size_t maxSteps = 4 * count + 4; // rounding cannot keep the search going past two periods
        while (steps < maxSteps && lengths_[steps % count] <= phase) {
            phase -= lengths_[steps % count];
            ++steps;
        }
        startIndex_ = steps % count;
        startRemaining_ = std::max(lengths_[startIndex_] - phase, 0.0);
        // The parity of the steps, not of the index, tells dash from gap: lengths 3, 1 and 2 at
        // offset 7 take three steps back to index 0, which is a gap in the second round.
        startInDash_ = steps % 2 == 0;
    }

    bool isActive() const { return active_; }

    void dash(const Polyline& line, std::vector<Polyline>& out)
    {
        if (solid_) {
            out.push_back(line);
            return;
        }
        pts_.assign(line.points.begin(), line.points.end());
        if (pts_.empty())
            return;
        // The repeated first point makes the closing edge an ordinary segment. Dashes come out
        // open, so one running over the start is left as two pieces.
        if (line.closed)
            pts_.push_back(pts_.front());

        std::size_t index = startIndex_;
        double remaining = startRemaining_;
        bool inDash = startInDash_;
        std::vector<Point<float>> current;
        if (inDash)
            current.push_back(pts_.front());

        for (std::size_t i = 1; i < pts_.size(); ++i) {
            const auto a = pts_[i - 1], b = pts_[i];
            const double len = std::hypot(double(b.x) - double(a.x), double(b.y) - double(a.y));
            double pos = 0;
            // Lengths 4 and 2 along (0, 0) to (10, 0) cut at 4 and 6 and leave a dash from 6 to
            // 10. An entry ending exactly on a point is cut at the start of the next segment,
            // which repeats that point. A segment of no length never enters the loop, so len is
            // not zero in the divisions.
            while (!solid_ && remaining < len - pos) {
                pos += remaining;
                const Point<float> q{float(a.x + (double(b.x) - a.x) * pos / len),
                                     float(a.y + (double(b.y) - a.y) * pos / len)};
                if (--budget_ <= 0) {
                    // Out of dashes: everything from here on is one solid piece.
                    if (!inDash)
                        current.assign(1, q);
                    // The flag holds for the rest of the stroke: this line runs on solid to its
                    // end, and later lines are copied whole, still closed if they were.
                    inDash = solid_ = true;
                    break;
                }
                if (inDash) {
                    current.push_back(q);
                    if (current.size() >= 2)
                        out.push_back({std::move(current), false});
                    current.clear();
                } else {
                    current.assign(1, q);
                }
                inDash = !inDash;
                index = (index + 1) % lengths_.size();
                // A length of 0 ends at the same point, so a zero dash comes out as two equal
                // points, which later shrink to one and are drawn as a dot.
                remaining = lengths_[index];
            }
            if (inDash)
                current.push_back(b);
            remaining -= len - pos;
        }
        if (inDash && current.size() >= 2)
            out.push_back({std::move(current), false});
    }

private:
    std::vector<double> lengths_;
    double total_ = 0;
    bool active_ = false;
    std::size_t startIndex_ = 0;
    double startRemaining_ = 0;
    bool startInDash_ = true;
    // Counts dash and gap ends over the whole stroke.
    long budget_ = 2L * PathStrokeType::maxDashes;
    bool solid_ = false;
    std::vector<Point<float>> pts_;
};

// Emits one outline into the output path.
class StrokeBuilder {
public:
    StrokeBuilder(Path& out, const PathStrokeType& type, float halfWidth, float arcStep)
        : out_(out), h_(halfWidth), joint_(type.jointStyle), cap_(type.endCapStyle), mitreLimit_(type.mitreLimit),
          arcStep_(arcStep)
    {
    }

    void dot(Point<float> p)
    {
        if (cap_ == PathStrokeType::square)
            out_.addRectangle(p.x - h_, p.y - h_, 2 * h_, 2 * h_);
        else if (cap_ == PathStrokeType::rounded)
            out_.addEllipse(p.x - h_, p.y - h_, 2 * h_, 2 * h_);
    }

    // Goes out along one side, caps the end, comes back along the other and caps the start; it
    // needs at least two points. For (0, 0) to (10, 0) with h_ 2 and butt caps it emits (0, 2),
    // (10, 2), (10, -2), (0, -2) and (0, 2).
    void openOutline(const std::vector<Point<float>>& p)
    {
        const std::size_t m = p.size();
        started_ = false;
        emit(p[0] + normalOf(p[0], p[1]) * h_);
        for (std::size_t i = 1; i + 1 < m; ++i)
            addJoint(p[i], directionOf(p[i], p[i + 1]), normalOf(p[i - 1], p[i]), normalOf(p[i], p[i + 1]));
        addCap(p[m - 1], directionOf(p[m - 2], p[m - 1]), normalOf(p[m - 2], p[m - 1]));
        for (std::size_t i = m - 2; i >= 1; --i)
            addJoint(p[i], directionOf(p[i], p[i - 1]), normalOf(p[i + 1], p[i]), normalOf(p[i], p[i - 1]));
        addCap(p[0], directionOf(p[1], p[0]), normalOf(p[1], p[0]));
        out_.closeSubPath();
    }

    // Two contours in opposite senses, so the non-zero fill covers the band between them.
    void closedOutline(std::vector<Point<float>>& p)
    {
        for (int pass = 0; pass < 2; ++pass) {
            // Reversing the points flips their normals, so the second contour falls on the other
            // side of the line. The caller's vector is left reversed.
            if (pass == 1)
                std::reverse(p.begin(), p.end());
            const std::size_t m = p.size();
            started_ = false;
            for (std::size_t i = 0; i < m; ++i) {
                const auto& prev = p[(i + m - 1) % m];
                const auto& next = p[(i + 1) % m];
                addJoint(p[i], directionOf(p[i], next), normalOf(prev, p[i]), normalOf(p[i], next));
            }
            out_.closeSubPath();
        }
    }

private:
    void emit(Point<float> p)
    {
        // A plain lineTo after a close would begin the contour at the origin, so the flag is reset
        // for each one.
        if (started_) {
            out_.lineTo(p);
        } else {
            out_.startNewSubPath(p);
            started_ = true;
        }
    }

    void addJoint(Point<float> p, Point<float> d, Point<float> n1, Point<float> n2)
    {
        if (std::abs(n1.x - n2.x) < kStraightJoint && std::abs(n1.y - n2.y) < kStraightJoint) {
            emit(p + n1 * h_);
            return;
        }
        // A turn towards the incoming normal makes this the inner side. From (0, 0) through (10,
        // 0) to (10, 10), d and n1 are both (0, 1), so this side passes through the point itself;
        // the joint style shows on the way back, where the product is -1.
        if (d.x * n1.x + d.y * n1.y >= 0) { // the inner side of the turn
            emit(p + n1 * h_);
            emit(p);
            emit(p + n2 * h_);
            return;
        }
        switch (joint_) {
        case PathStrokeType::mitred: {
            // The sum points along the mitre and shortens as the turn sharpens. At a right angle
            // its length and the ratio are both about 1.414, which puts the tip at p + s * h_.
            // Above the limit the tip is left out and a bevel remains.
            const Point<float> s = n1 + n2;
            const float len = std::hypot(s.x, s.y);
            const float ratio = len > 0.000001f ? 2 / len : 1e9f;
            emit(p + n1 * h_);
            if (ratio <= mitreLimit_)
                emit(p + s * (ratio * h_ / len));
            emit(p + n2 * h_);
            break;
        }
        case PathStrokeType::curved:
            emit(p + n1 * h_);
            addArc(p, n1, n2, n1.x * n2.y - n1.y * n2.x >= 0 ? 1 : -1);
            break;
        case PathStrokeType::bevelled:
            emit(p + n1 * h_);
            emit(p + n2 * h_);
            break;
        default: break;
        }
    }

    void addCap(Point<float> p, Point<float> d, Point<float> n)
    {
        switch (cap_) {
        case PathStrokeType::butt:
            emit(p + n * h_);
            emit(p - n * h_);
            break;
        case PathStrokeType::square:
            emit(p + (n + d) * h_);
            emit(p + (d - n) * h_);
            break;
        case PathStrokeType::rounded:
            emit(p + n * h_);
            // The two normals are opposite, so their cross product cannot choose a side; d does,
            // which makes the half circle bulge away from the line.
            addArc(p, n, -n, std::sin(std::atan2(d.y, d.x) - std::atan2(n.y, n.x)) >= 0 ? 1 : -1);
            break;
        default: break;
        }
    }

    void addArc(Point<float> p, Point<float> from, Point<float> to, int turn)
    {
        const float a0 = std::atan2(from.y, from.x);
        // The raw difference may go the wrong way round: from 170 to -170 degrees it is -340, and
        // a positive turn makes it 20.
        float sweep = std::atan2(to.y, to.x) - a0;
        if (turn > 0)
            while (sweep < 0)
                sweep += kTwoPi;
        else
            while (sweep > 0)
                sweep -= kTwoPi;
        const float steps = std::ceil(std::abs(sweep) / arcStep_);
        const int count = steps > 1 && steps < 1000 ? int(steps) : 1;
        for (int i = 1; i < count; ++i) {
            const float a = a0 + float(i) * sweep / float(count);
            emit({p.x + h_ * std::cos(a), p.y + h_ * std::sin(a)});
        }
        emit(p + to * h_);
    }

    Path& out_;
    float h_;
    std::int32_t joint_, cap_;
    float mitreLimit_;
    float arcStep_;
    bool started_ = false;
};

void removeRepeatedPoints(Polyline& line)
{
    auto& p = line.points;
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (line.closed && p.size() > 1 && p.back() == p.front())
        p.pop_back();
}

} // namespace

Path PathStrokeType::createStrokedPath(const Path& source, const AffineTransform& transform, float tolerance) const
{
    Path out;
    const float halfWidth = thickness * 0.5f;
    if (!(halfWidth > 0))
        return out;

    // The tolerance applies after scaling, so it is divided by the scale: 0.2 at scale 4 flattens
    // at 0.05. The floor keeps a collapsed transform from dividing by zero.
    const float scale = std::max(transform.getScaleFactor(), 0.000001f);
    auto lines = flattenPathToPolylines(source, AffineTransform::identity(), tolerance / scale);

    Dasher dasher(dashLengths, dashOffset);
    if (dasher.isActive()) {
        std::vector<Polyline> dashes;
        for (const auto& line : lines)
            dasher.dash(line, dashes);
        lines = std::move(dashes);
    }

    float a = kHalfPi;
    // A chord over angle a strays from a circle of radius r by r * (1 - cos(a / 2)), solved here
    // for one tolerance. Tolerance 0.1 with a scaled half width of 10 gives about 0.28, so a round
    // cap takes 12 pieces.
    if (scale * halfWidth > tolerance)
        a = 2 * std::acos(std::max(0.0f, 1 - tolerance / (scale * halfWidth)));
    const float arcStep = a > kHalfPi ? kHalfPi : (a > kMinArcStep ? a : kMinArcStep);

    std::size_t totalPoints = 0;
    for (const auto& line : lines)
        totalPoints += line.points.size();
    out.reserve(source.getElements().size() + 16 + 4 * totalPoints);

    StrokeBuilder builder(out, *this, halfWidth, arcStep);
    for (auto& line : lines) {
        removeRepeatedPoints(line);
        const std::size_t m = line.points.size();
        // Removing repeats can reduce a longer line to a single point. Two points take the open
        // outline even when closed, as a line there and back encloses nothing.
        if (m == 1)
            builder.dot(line.points[0]);
        else if (m == 2 || (m > 2 && !line.closed))
            builder.openOutline(line.points);
        else if (m > 2)
            builder.closedOutline(line.points);
    }
    return out;
}

} // namespace pelorin
