/*
 * Turns subtitle text into a list of frame-based captions and writes such a list back as text.
 * parseCaptions goes through the text once, line by line: a timing line opens a pending cue, text
 * lines add to it, and a blank line, the next timing line or the end of the text closes it through
 * finish. The collected captions are then sorted by start and their overlaps cut. The two writers
 * shift each caption by the offset, format its times and pass its text through cueText with the
 * escape that suits the format.
 */
#include "model/io/CaptionFiles.h"
#include "model/io/GivenFile.h"

#include "model/io/Translate.h"
#include "model/records/Rounding.h"
#include "model/records/Saturating.h"
#include "model/records/Timecode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lirvo {
namespace {

constexpr std::string_view kArrow = "-->";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kMaxTimeParts = 4; // hours, minutes, seconds, fraction

// One frame after `frame`, held at the top of the range.
std::int64_t nextFrame(std::int64_t frame)
{
    return frame == std::numeric_limits<std::int64_t>::max() ? frame : frame + 1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Trailing tabs, carriage returns and spaces, then leading spaces and tabs.
std::string_view trimLine(std::string_view line)
{
    // The parser splits at "\n" alone, so the "\r" of a "\r\n" line end is still here and goes
    // with the trailing blanks.
    while (!line.empty() && isBlank(line.back()))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

// Everything from a "<" up to and including the next ">"; an unclosed "<" takes the rest of the line.
std::string withoutMarkup(std::string_view line)
{
    std::string out;
    std::size_t position = 0;
    while (position < line.size()) {
        const std::size_t open = line.find('<', position);
        // Without a further "<", `open` is npos and the count is huge; substr clamps it to the
        // rest of the line. "<i>Hi</i> you" gives "Hi" and then " you".
        out.append(line.substr(position, open - position));
        if (open == std::string_view::npos)
            break;
        const std::size_t close = line.find('>', open);
        if (close == std::string_view::npos)
            break;
        position = close + 1;
    }
    return out;
}

struct Entity {
    std::string_view name;
    char character;
};
// The escapes WebVTT requires for text that holds these characters.
constexpr Entity kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};

// A single pass whose output is not scanned again: "&amp;lt;" becomes "&lt;" and not "<", which
// undoes exactly one escapeVttText. An "&" that starts none of the known names stays as it is.
std::string decodeEntities(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Entity* found = nullptr;
        if (text[i] == '&')
            for (const Entity& entity : kEntities)
                if (text.substr(i).starts_with(entity.name))
                    found = &entity;
        if (found == nullptr) {
            out += text[i];
            continue;
        }
        out += found->character;
        i += found->name.size() - 1;
    }
    return out;
}

// Looks at each source character once, so the "&" of an inserted name is not escaped again.
// Escaping ">" also breaks up "-->", so no text line can pass for a timing line.
std::string escapeVttText(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                         [c](const Entity& e) { return e.character == c; });
        if (entity == std::end(kEntities))
            out += c;
        else
            out += entity->name;
    }
    return out;
}

// SubRip has no escapes: a space inside the arrow keeps a text line from reading as a timing line.
std::string breakArrows(std::string_view text)
{
    std::string out;
    std::size_t position = 0;
    // "a --> b" becomes "a -- > b". The reader does not take the space out again, so such a text
    // comes back changed.
    for (std::size_t arrow = text.find(kArrow); arrow != std::string_view::npos; arrow = text.find(kArrow, position)) {
        out.append(text.substr(position, arrow - position));
        out += "-- >";
        position = arrow + kArrow.size();
    }
    out.append(text.substr(position));
    return out;
}

// The caption's lines without the blank ones, which would end the cue early and turn the rest of
// the text into stray lines; `escape` keeps each line from reading as anything but text.
template <typename Escape>
std::string cueText(std::string_view text, Escape escape)
{
    std::string out;
    std::size_t position = 0;
    // With "<=" an empty text still gets one pass, and so does the empty piece after a final line
    // break; `lineEnd + 1` then moves past the size and ends the loop.
    while (position <= text.size()) {
        std::size_t lineEnd = text.find('\n', position);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(position, lineEnd - position);
        if (!trimLine(line).empty()) {
            if (!out.empty())
                out += '\n';
            // Trimming serves just the blank test above; the line is written with its own
            // indentation.
            out += escape(line);
        }
        position = lineEnd + 1;
    }
    return out;
}

// A WebVTT file names itself on its first line; only there are character escapes decoded.
bool isWebVtt(std::string_view text)
{
    // Expects the byte-order mark to be gone, as trimLine would leave it in front of the name.
    const std::string_view first = trimLine(text.substr(0, text.find('\n')));
    return first == "WEBVTT" || first.starts_with("WEBVTT ") || first.starts_with("WEBVTT\t");
}

// While `active` is false, text lines are ignored. That is how the cue numbers after a blank line,
// the WebVTT header and other text outside a cue drop out.
struct PendingCaption {
    Caption caption;
    bool active = false;
};

void finish(PendingCaption& pending, std::vector<Caption>& result)
{
    // Cues without text are dropped here. The reset below runs in either case, so calling this
    // with nothing pending is harmless.
    if (pending.active && !pending.caption.text.empty() && pending.caption.end > pending.caption.start)
        result.push_back(std::move(pending.caption));
    pending = {};
}

} // namespace

std::optional<double> parseCaptionTime(std::string_view text)
{
    std::int64_t values[kMaxTimeParts] = {};
    // Digits are counted apart from the values because leading zeros matter in the fraction: ",05"
    // has value 5 and 2 digits, so 0.05 seconds.
    std::size_t digits[kMaxTimeParts] = {};
    std::size_t part = 0;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            values[part] = values[part] * 10 + (c - '0');
            // Checked after each digit, so the next multiplication by 10 stays far inside 64 bits.
            if (values[part] > std::numeric_limits<std::int32_t>::max())
                return std::nullopt;
            ++digits[part];
        } else if (c == ',' || c == '.' || c == ':') {
            if (++part == kMaxTimeParts)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    const std::size_t count = part + 1;
    // Refuses an empty text, "1:02" with its two parts, and empty parts as in "1::2,5".
    if (count < 3 || std::any_of(digits, digits + count, [](std::size_t n) { return n == 0; }))
        return std::nullopt;
    const std::size_t first = count == 4 ? 1 : 0; // three parts carry no hours
    const double hours = count == 4 ? static_cast<double>(values[0]) : 0.0;
    // "00:01:02,500" gives 0 + 60 + 2 + 500 / 10^3 = 62.5, and so does "01:02.500".
    return hours * 3600.0 + static_cast<double>(values[first]) * 60.0 + static_cast<double>(values[first + 1])
           + static_cast<double>(values[first + 2]) / std::pow(10.0, static_cast<double>(digits[first + 2]));
}

std::string formatCaptionTime(std::int64_t frame, double fps, char separator)
{
    const std::int64_t t = frame < 1 ? 0 : frame;
    // Frame 75 at 25 fps is 3000 ms, written as "00:00:03" and "000" around the separator.
    const std::int64_t ms = roundToInt64(static_cast<double>(t) / fps * 1000.0);
    return formatClock(static_cast<std::uint64_t>(std::max<std::int64_t>(0, ms)), 1000, separator, 3);
}

CaptionsResult parseCaptions(std::string_view text, double fps)
{
    // Has to come before isWebVtt, which compares the very start of the text.
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    const bool vtt = isWebVtt(text);

    std::vector<Caption> result;
    PendingCaption pending;
    std::int64_t lineNumber = 0; // a file of over 2^31 lines must not overflow the count
    std::size_t position = 0;
    while (position <= text.size()) {
        std::size_t lineEnd = text.find('\n', position);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = trimLine(text.substr(position, lineEnd - position));
        position = lineEnd + 1;
        ++lineNumber;

        const std::size_t arrow = line.find(kArrow);
        if (line.size() >= kArrow.size() && arrow != std::string_view::npos) {
            // A timing line closes the previous cue even when no blank line stands between them.
            finish(pending, result);
            const std::string_view startText = trimLine(line.substr(0, arrow));
            std::string_view endText = trimLine(line.substr(arrow + kArrow.size()));
            endText = endText.substr(0, endText.find(' ')); // cue settings follow the end time
            const std::optional<double> startSeconds = parseCaptionTime(startText);
            const std::optional<double> endSeconds = parseCaptionTime(endText);
            // One unreadable time fails the whole text; captions collected so far are not
            // returned.
            if (!startSeconds || !endSeconds)
                return {std::nullopt, trFormat("line {}: could not read timestamp", std::to_string(lineNumber))};
            pending.active = true;
            pending.caption.start = roundToInt64(*startSeconds * fps);
            // The end is at least one frame after the start: a cue from 1.0 to 1.0 seconds at 25
            // fps becomes frames 25 to 26, and so does one whose end lies before its start.
            pending.caption.end = std::max(roundToInt64(*endSeconds * fps), nextFrame(pending.caption.start));
        } else if (line.empty()) {
            finish(pending, result);
        } else if (pending.active) {
            // Trimmed and without blank lines as the writers write it, so that a cue reads back the same;
            // a cue whose every line is blank once its markup is gone shows nothing and is no cue.
            const std::string stripped = withoutMarkup(line);
            // Markup goes first, so that an escaped "&lt;i&gt;" survives as the visible text "<i>"
            // instead of being removed as a tag.
            const std::string shown = vtt ? decodeEntities(stripped) : stripped;
            const std::string_view lineText = trimLine(shown);
            if (lineText.empty())
                continue;
            if (!pending.caption.text.empty())
                pending.caption.text += '\n';
            pending.caption.text += lineText;
        }
    }
    // A text that does not end in a line break still has its last cue open here.
    finish(pending, result);
    if (result.empty())
        return {std::nullopt, tr("no captions found")};

    // The overlap pass compares neighbours and needs this order. Being stable, the sort keeps
    // captions with the same start in file order.
    std::stable_sort(result.begin(), result.end(), [](const Caption& a, const Caption& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < result.size(); ++i) {
        Caption& previous = result[i - 1];
        // Frames 0 to 50 followed by 30 to 80 become 0 to 30 and 30 to 80. When both start on the
        // same frame, the earlier one keeps a single frame rather than none.
        if (result[i].start < previous.end)
            previous.end = std::max(result[i].start, nextFrame(previous.start));
    }
    return {std::move(result), {}};
}

CaptionsResult readCaptionsFile(const pelorin::File& file, double fps)
{
    const GivenFileText read = readGivenFile(file, kMaxCaptionFileBytes, "could not open file: {}");
    // A failed read passes its own error on, and nothing is parsed.
    if (!read.text)
        return {std::nullopt, read.error};
    return parseCaptions(*read.text, fps);
}

std::string captionsToSrt(const std::vector<Caption>& captions, double fps, std::int64_t offset)
{
    std::string out;
    std::int64_t number = 1;
    for (const Caption& caption : captions) {
        const std::int64_t end = saturatingAdd(caption.end, offset);
        // Skipped before `number` is counted up, so the written cues are numbered from 1 without
        // gaps. A caption that straddles frame 0 stays: 10 to 40 shifted by -25 is -15 to 15, and
        // formatCaptionTime writes the negative start as 0.
        if (end <= 0)
            continue;
        out += fmt::format("{}\n{} --> {}\n{}\n\n", number++, formatCaptionTime(saturatingAdd(caption.start, offset), fps, ','),
                           formatCaptionTime(end, fps, ','), cueText(caption.text, breakArrows));
    }
    return out;
}

std::string captionsToVtt(const std::vector<Caption>& captions, double fps, std::int64_t offset)
{
    // This first line is what isWebVtt looks for, so the escapes written below are decoded when
    // the text is read back.
    std::string out = "WEBVTT\n\n";
    for (const Caption& caption : captions) {
        const std::int64_t end = saturatingAdd(caption.end, offset);
        if (end <= 0)
            continue;
        out += fmt::format("{} --> {}\n{}\n\n", formatCaptionTime(saturatingAdd(caption.start, offset), fps, '.'),
                           formatCaptionTime(end, fps, '.'), cueText(caption.text, escapeVttText));
    }
    return out;
}

} // namespace lirvo
