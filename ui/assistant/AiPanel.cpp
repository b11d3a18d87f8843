/*
 * Shows a conversation with the AI agent as a scrolling transcript between a header with buttons
 * and model box and an input field. submit() adds the user's entry and starts a turn; the agent's
 * events come back through onEvent(), which changes the entry list and lays the transcript out
 * again. Layout wraps text into blocks that painting then draws, matched to entries by index, and
 * it reuses earlier wraps so that streamed text stays cheap. Provider and model are read from the
 * settings file whenever they are needed, while the text size lives in the editor.
 */
#include "ui/assistant/AiPanel.h"

#include "ai/assistant/ModelLists.h"
#include "ui/dialogs/AiSettingsWindow.h"
#include "ui/dialogs/ModelPickers.h"
#include "ai/settings/SettingsFile.h"
#include "editor/Editor.h"
#include "model/io/Translate.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Utf8.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Justification.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/widgets/NotificationType.h"

#include <algorithm>
#include <thread>
#include <cmath>

namespace lirvo {

using pelorin::Colour;
using pelorin::Font;
using pelorin::Graphics;
using pelorin::Justification;

namespace {

constexpr int kHeaderHeight = 36;

struct Style {
    float fontOffset; // from the panel's text size
    // The two go together: left is 12 more than indent, so the wrap width in layout(), which takes
    // off 24 + indent, equals the width paint() draws into, which takes off left + 12. Change one
    // without the other and lines are clipped or break early.
    int indent, left;
    std::uint32_t colour;
    // extra is added to the block's own height, gap lies between it and the next block. For a user
    // entry the 16 extra are the bubble's 8 above and 8 below the text.
    int extra, gap;
};

Style styleOf(AiPanel::Entry::Kind kind, bool ok)
{
    switch (kind) {
    case AiPanel::Entry::User: return {0.0f, 30, 42, 0xffe6edf8, 16, 10};
    case AiPanel::Entry::Assistant: return {0.0f, 0, 12, 0xffe4e4e8, 4, 10};
    case AiPanel::Entry::Tool: return {-1.5f, 18, 30, ok ? 0xff8f96a3u : 0xffe08080u, 4, 2};
    case AiPanel::Entry::Notice: return {-1.5f, 0, 12, 0xff7d8494, 4, 10};
    case AiPanel::Entry::Error: return {0.0f, 0, 12, 0xffff7b72, 4, 10};
    }
    return {0.0f, 0, 12, 0xffc8c8c8, 4, 10};
}

// Used by layout() for block heights and by paint() for line steps, so both must keep calling it:
// a 13 point font gives 16.9, rounded up to 17.
int lineHeight(float fontHeight) { return static_cast<int>(std::ceil(fontHeight * 1.3f)); }

// Picture height in the transcript for a wrap width.
int pictureHeight(const pelorin::Image& image, int wrapWidth)
{
    // Mirrors the scaling in paint(): at most 220 wide and 130 high. A 1920x1080 picture in a 300
    // wide wrap gets 1080 * 220 / 1920 = 123. The floor of 1 keeps an empty picture from dividing
    // by zero.
    const int iw = std::max(image.getWidth(), 1);
    return std::min(image.getHeight() * std::min(wrapWidth, 220) / iw, 130);
}

bool isContinuation(unsigned char c) { return c >= 0x80 && c <= 0xbf; }

// The bytes of the longest start of `line` (which does not fit) that fits in `width` by measuring ever
// shorter starts; cut before a UTF-8 lead byte, and at least the first character.
std::size_t fittingStartByCountDown(const std::string& line, const Font& font, float width)
{
    // Needs a line of at least two bytes, which the caller checks. The whole line is known to be
    // too wide, so the search starts one byte short of it.
    std::size_t n = line.size() - 1;
    while (n >= 2 && font.getStringWidth(std::string_view(line).substr(0, n)) > width)
        --n;
    if (n < 2)
        n = 1;
    while (n > 1 && isContinuation(static_cast<unsigned char>(line[n])))
        --n;
    // At one byte a character would be cut in half: the piece is the whole first character.
    while (n < line.size() && isContinuation(static_cast<unsigned char>(line[n])))
        ++n;
    return n;
}

// Cuts pieces off the front of `line` while it is wider than `width`, each the longest start that fits;
// the rest stays in `line`. Pen positions from one glyph run find each cut, so that a 100 KB word does not
// take minutes measured start by start; the exact width of the piece (kerning folds into the pen) settles it.
void cutWideLine(std::string& line, std::vector<std::string>& lines, const Font& font, float width)
{
    // A single byte cannot be cut further, so it stays as it is even when wider than the width.
    if (line.size() < 2 || font.getStringWidth(line) <= width)
        return;
    // Kept between calls so that wrapping many lines reuses their memory.
    thread_local std::vector<std::uint32_t> glyphs;
    thread_local std::vector<float> pen;
    thread_local std::vector<std::size_t> starts;
    font.getGlyphPositions(line, glyphs, pen);
    starts.clear();
    // starts[c] is the byte where character c begins, which ties the pen positions, counted in
    // characters, to places in the string.
    for (std::size_t i = 0; i < line.size(); ++i)
        if (!isContinuation(static_cast<unsigned char>(line[i])))
            starts.push_back(i);
    // Bytes that are no UTF-8 (one glyph per character no longer holds) are measured the slow way.
    if (starts.size() != glyphs.size() || starts.empty() || starts[0] != 0) {
        while (line.size() >= 2 && font.getStringWidth(line) > width) {
            const std::size_t n = fittingStartByCountDown(line, font, width);
            lines.push_back(line.substr(0, n));
            line.erase(0, n);
        }
        return;
    }
    const std::size_t count = starts.size();
    const auto byteAt = [&line, count](std::size_t c) { return c < count ? starts[c] : line.size(); };
    const auto exactWidth = [&](std::size_t from, std::size_t to) {
        return font.getStringWidth(std::string_view(line).substr(byteAt(from), byteAt(to) - byteAt(from)));
    };
    // The pen's guess is off by a kerning pair at most: well past the width, the rest surely is too wide.
    const float slack = font.getHeight();
    std::size_t first = 0;
    // The line itself stays whole while `first` walks along it, so starts and pen stay valid for
    // all pieces; the consumed front is erased once at the end.
    for (bool wide = true; wide;) {
        // A piece has at least one character, even one wider than the width, so `first` moves on
        // in every round. The bound first + k + 1 < count leaves at least one character for the
        // rest unless only one was left to begin with.
        std::size_t k = 1;
        while (first + k + 1 < count && pen[first + k + 1] - pen[first] <= width)
            ++k;
        // The guess from the pen is corrected by real measurement in both directions: shorter
        // while the piece is too wide, then longer while one more character still fits.
        while (k > 1 && exactWidth(first, first + k) > width)
            --k;
        while (first + k + 1 < count && exactWidth(first, first + k + 1) <= width)
            ++k;
        lines.push_back(line.substr(byteAt(first), byteAt(first + k) - byteAt(first)));
        first += k;
        // A rest of one byte ends the loop. A last character of several bytes that is too wide is
        // still pushed as a piece, which leaves `line` empty; wrapText() allows for that.
        wide = line.size() - byteAt(first) >= 2
               && (pen[count] - pen[first] > width + slack || exactWidth(first, count) > width);
    }
    line.erase(0, byteAt(first));
}

// A whole-characters cut of a tool's argument summary.
std::string shortDetail(const std::string& detail) { return truncateText(detail, 140); }

} // namespace

namespace {

// The wrap itself. `lastLineStart`, when given, receives the byte where the last line begins in `text`, or
// npos when that line is no plain end of the text: a streamed piece re-wraps only from there, since the
// greedy fill never changes a line once a later one has begun.
std::vector<std::string> wrapText(std::string_view text, const Font& font, float width, std::size_t* lastLineStart)
{
    std::vector<std::string> lines;
    std::size_t lineStart = 0; // where `line` begins in `text`
    bool lastIsLine = false;   // whether the last line pushed is `line` from lineStart to the text's end
    std::size_t start = 0;
    for (;;) {
        // Newlines split paragraphs, and an empty paragraph still makes a line: "a\n" gives "a"
        // and "", and an empty text gives one empty line.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view paragraph(text.data() + start, end - start);
        if (paragraph.empty()) {
            lines.emplace_back();
            lineStart = start;
            lastIsLine = true;
        } else {
            std::string line;
            // Not the same as line.empty(): a leading space yields an empty first word that has
            // nevertheless begun the line. That way " a" keeps its space, and so do double spaces
            // inside a line.
            bool lineEmpty = true;
            std::size_t wordStart = 0;
            for (;;) {
                const std::size_t wordEnd = std::min(paragraph.find(' ', wordStart), paragraph.size());
                const std::string_view word = paragraph.substr(wordStart, wordEnd - wordStart);
                std::string candidate = lineEmpty ? std::string(word) : line + " " + std::string(word);
                // The first word of a line is taken whatever its width, as there is nothing to
                // break before it; cutWideLine() then splits it if needed.
                if (lineEmpty || font.getStringWidth(candidate) <= width) {
                    line = std::move(candidate);
                    if (lineEmpty)
                        lineStart = start + wordStart;
                } else {
                    lines.push_back(line);
                    line = std::string(word);
                    lineStart = start + wordStart;
                }
                lineEmpty = false;
                // Cutting takes bytes off the front, so the line's start moves by as many: a 50
                // byte word at byte 10 that loses 40 bytes leaves a line starting at byte 50.
                const std::size_t before = line.size();
                cutWideLine(line, lines, font, width);
                lineStart += before - line.size();
                if (wordEnd >= paragraph.size())
                    break;
                wordStart = wordEnd + 1;
            }
            // The line can be empty here when a trailing space no longer fits: "abc" is pushed and
            // the empty word after the space remains. The last pushed line then does not reach the
            // text's end, so npos is reported and the next piece wraps the entry afresh.
            lastIsLine = !line.empty();
            if (!line.empty())
                lines.push_back(line);
        }
        if (end >= text.size())
            break;
        start = end + 1;
    }
    if (lastLineStart != nullptr)
        *lastLineStart = lastIsLine ? lineStart : std::string_view::npos;
    return lines;
}

} // namespace

std::vector<std::string> wrapTranscriptText(const std::string& text, const Font& font, float width)
{
    return wrapText(text, font, width, nullptr);
}

// ---- transcript ----

AiPanel::Transcript::Transcript(AiPanel& owner) : owner_(owner) { setOpaque(true); }

// Stacks one block per entry from y 10 downwards and returns the height they need. wrapped_
// remembers what each entry's lines were made from, blocks_ holds the lines themselves, and both
// go by the entry's index. An entry takes one of three ways: unchanged and moved over, grown at
// the end and wrapped from its last line on, or wrapped anew.
int AiPanel::Transcript::layout(int width)
{
    // Last layout's lines move over to the entries whose wrap has not changed.
    std::vector<Block> previous = std::move(blocks_);
    blocks_.clear();
    blocks_.reserve(owner_.entries.size());
    const float s = owner_.fontSize();
    int y = 10;
    for (const Entry& entry : owner_.entries) {
        const Style style = styleOf(entry.kind, entry.ok);
        const Font font(s + style.fontOffset, Font::plain);
        const int lh = lineHeight(s + style.fontOffset);
        // For a 300 wide transcript a user entry wraps at 300 - 24 - 30 = 246; the floor of 40
        // keeps very narrow panels from wrapping at zero or less.
        const int wrapWidth = std::max(width - 24 - style.indent, 40);
        const float fontHeight = s + style.fontOffset;
        const std::size_t index = blocks_.size();
        if (wrapped_.size() <= index)
            wrapped_.resize(index + 1);
        Wrapped& kept = wrapped_[index];
        Block block;
        block.y = y;
        // Covers everything but the text that can change the lines. The index test comes first
        // because lines can only be taken from a block the last layout made.
        const bool sameWrap = index < previous.size() && kept.kind == entry.kind && kept.ok == entry.ok
                              && kept.wrapWidth == wrapWidth && kept.fontHeight == fontHeight && kept.detail == entry.detail;
        if (sameWrap && kept.text == entry.text) {
            block.lines = std::move(previous[index].lines);
        } else if (sameWrap && entry.kind != Entry::Tool && kept.lastLineStart != std::string::npos
                   && !previous[index].lines.empty() && entry.text.size() > kept.text.size()
                   && entry.text.compare(0, kept.text.size(), kept.text) == 0 && pelorin::isValidUtf8(entry.text)) {
            // A streamed piece: everything above the old last line stays as it was wrapped. Bytes that are
            // no UTF-8 are cut another way (see cutWideLine), so such texts are wrapped afresh, before and after.
            block.lines = std::move(previous[index].lines);
            // The old last line may still take more words, or its last word may go on, so it is
            // dropped and wrapped again together with the new bytes.
            block.lines.pop_back();
            std::size_t tailStart = std::string::npos;
            std::vector<std::string> tail = wrapText(std::string_view(entry.text).substr(kept.lastLineStart), font,
                                                     static_cast<float>(wrapWidth), &tailStart);
            block.lines.insert(block.lines.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
            kept.text = entry.text;
            // The tail's offset counts from the substring, so the old start is added: 120 plus 35
            // makes 155 in the whole text.
            kept.lastLineStart = tailStart == std::string::npos ? tailStart : kept.lastLineStart + tailStart;
        } else {
            std::string text = entry.text;
            if (entry.kind == Entry::Tool) {
                if (!entry.ok)
                    text = "✕ " + text;
                if (!entry.detail.empty())
                    text += "  " + entry.detail;
            }
            // Remembers the entry's own text, not the decorated one built above, because the next
            // layout compares it with entry.text. For the same reason tools never take the
            // streamed way: their line starts refer to the decorated text.
            kept = {entry.kind, entry.text, entry.detail, entry.ok, wrapWidth, fontHeight, std::string::npos};
            block.lines = wrapText(text, font, static_cast<float>(wrapWidth), &kept.lastLineStart);
            if (!pelorin::isValidUtf8(text))
                kept.lastLineStart = std::string::npos;
            // However long its arguments or error, a tool call takes up three lines at most, and
            // the mark shows that there was more.
            if (entry.kind == Entry::Tool && block.lines.size() > 3) {
                block.lines.resize(3);
                block.lines[2] += " …";
            }
        }
        block.height = lh * static_cast<int>(block.lines.size()) + style.extra;
        // Added outside the wrap cache, so a picture that arrives later raises the block without a
        // new wrap. Of the 6 extra, paint() leaves 3 above the picture.
        if (entry.image.isValid())
            block.height += pictureHeight(entry.image, wrapWidth) + 6;
        y += block.height + style.gap;
        blocks_.push_back(std::move(block));
    }
    // Drops the records of entries that are gone, as after a new conversation.
    wrapped_.resize(blocks_.size());
    return owner_.entries.empty() ? 16 : y + 6;
}

void AiPanel::Transcript::paint(Graphics& g)
{
    const int w = getWidth();
    g.fillAll(Colour(0xff17181b));
    const float s = owner_.fontSize();
    if (owner_.entries.empty()) {
        g.setColour(Colour(0xff8a8a8a));
        g.setFont(Font(s, Font::plain));
        const int bw = std::max(w - 40, 0), bh = std::max(getHeight() - 40, 0);
        // Both lines of the hint, centred.
        g.drawFittedText(tr(std::string_view("Tell Lirvo what you want to do.\nE.g. \"Split the clips into 3-second "
                                             "pieces and add transitions between them\"")),
                         {(w - bw) / 2, (getHeight() - bh) / 2, bw, bh}, Justification::centred, 4);
        return;
    }
    const pelorin::Rectangle<int> clip = g.getInternalContext().getClipBounds();
    // Both bounds are checked so that a paint between a change of the entries and the next layout
    // stays inside both lists.
    for (std::size_t i = 0; i < blocks_.size() && i < owner_.entries.size(); ++i) {
        const Entry& entry = owner_.entries[i];
        const Block& block = blocks_[i];
        if (block.y > clip.getBottom() || block.y + block.height < clip.y)
            continue; // outside what is being painted
        const Style style = styleOf(entry.kind, entry.ok);
        const int lh = lineHeight(s + style.fontOffset);
        float y = static_cast<float>(block.y);
        const float x = static_cast<float>(style.left);
        if (entry.kind == Entry::User) {
            // The bubble runs from x 32 to 12 short of the right edge; its text starts 10 inside,
            // at 42.
            g.setColour(Colour(0xff2b3a52));
            g.fillRoundedRectangle({32.0f, y, static_cast<float>(w - 44), static_cast<float>(block.height)}, 8.0f);
            y += 8;
        } else if (entry.kind == Entry::Tool) {
            g.setColour(Colour(entry.ok ? 0xff5b9a6b : 0xffd05a5a));
            g.fillEllipse({15.0f, y + static_cast<float>(lh / 2 - 3), 6.0f, 6.0f});
        }
        g.setFont(Font(s + style.fontOffset, Font::plain));
        g.setColour(Colour(style.colour));
        for (const std::string& line : block.lines) {
            g.drawText(line, {x, y, static_cast<float>(w) - x - 12, static_cast<float>(lh)},
                       Justification::left | Justification::centredVertically, false);
            y += static_cast<float>(lh);
        }
        if (entry.image.isValid()) {
            y += 3;
            const float iw = static_cast<float>(entry.image.getWidth()), ih = static_cast<float>(entry.image.getHeight());
            // Width limits the height first, then the capped height sets the width, which keeps
            // the proportions: a 100x1000 picture would be 2200 high at 220 wide, is held to 130,
            // and so is drawn 13 wide.
            const float mw = std::min(static_cast<float>(w) - x - 12, 220.0f);
            const float dh = std::min(ih * mw / std::max(iw, 1.0f), 130.0f);
            const float dw = iw * dh / std::max(ih, 1.0f);
            g.drawImage(entry.image, {x, y, dw, dh}, {0, 0, entry.image.getWidth(), entry.image.getHeight()});
            g.setColour(Colour(0x40ffffff));
            g.drawRect(pelorin::Rectangle<float>(x, y, dw, dh), 1.0f);
        }
    }
}

// ---- panel ----

AiPanel::AiPanel(Editor& e)
    : editor(e),
      agent(e),
      send(tr(std::string_view("Send")), [this] {
          // One button serves as Send and Stop; which it is gets decided at the click, from the
          // same busy state that refreshLabel() uses for its text.
          if (agent.isBusy())
              agent.stop();
          else
              submit(input.getText());
      }, true),
      newChat(tr(std::string_view("New")), [this] { newConversation(); }),
      settings(tr(std::string_view("Settings")), [this] { openSettings(); }),
      smaller("A-", [this] { setFontSize(fontSize() - 1); }),
      larger("A+", [this] { setFontSize(fontSize() + 1); })
{
    setOpaque(true);
    transcript = std::make_unique<Transcript>(*this);
    viewport.setViewedComponent(transcript.get(), false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);

    input.setMultiLine(true, true);
    input.setReturnKeyStartsNewLine(false);
    input.setFont(Font(fontSize(), Font::plain));
    input.setColour(0x1000200, Colour(0xff151515));
    input.setColour(0x1000201, Colour(0xfff0f0f0));
    input.setTextToShowWhenEmpty(tr(std::string_view("What should Lirvo do? (Enter: send)")), Colour(0xff8a8a8a));
    input.onReturnPressed = [this] { submit(input.getText()); };
    for (pelorin::Component* c : std::initializer_list<pelorin::Component*> {&input, &send, &smaller, &larger, &newChat,
                                                                              &settings, &models})
        addAndMakeVisible(*c);
    // Must stay last: it ends in resized(), which places the child components and lays out the
    // transcript, so these have to exist by then.
    refreshModelBox();
}

AiPanel::~AiPanel()
{
    stopTimer();
    // The viewport lets go of the transcript before the transcript goes.
    viewport.setViewedComponent(nullptr, false);
    transcript.reset();
}

// Sizes are read through here, so a stored preference outside 11 to 26 does not reach the layout.
float AiPanel::fontSize() const { return static_cast<float>(std::clamp(editor.aiFontSize, 11.0, 26.0)); }

void AiPanel::submit(const std::string& text)
{
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n'))
        trimmed.pop_back();
    // Returning before the field is cleared keeps what the user typed while a turn is running.
    if (trimmed.empty() || agent.isBusy())
        return;
    input.setText({}, false);
    // Goes in before the agent is started, so that the answer's entries land below it.
    entries.push_back(Entry::of(Entry::User, trimmed));
    const AiSettings current = loadAiSettings(aiSettingsFile());
    // Events may outlive the panel: the safe pointer yields null once it is gone, and the event is
    // dropped.
    agent.send(trimmed, current, [safe = SafePointer(this)](const AiEvent& event) {
        if (auto* panel = static_cast<AiPanel*>(safe.getComponent()))
            panel->onEvent(event);
    });
    startTimer(250);
    refreshLabel();
    relayoutAndFollow();
}

void AiPanel::onEvent(const AiEvent& event)
{
    switch (event.kind) {
    case AiEvent::Text:
        // Text joins the newest entry only if that is the assistant's. After a tool call or notice
        // it begins a new entry, which keeps the transcript in the order things happened.
        if (!entries.empty() && entries.back().kind == Entry::Assistant)
            entries.back().text += (event.append ? "" : "\n\n") + event.text;
        else
            entries.push_back(Entry::of(Entry::Assistant, event.text));
        break;
    case AiEvent::ToolStarted: {
        Entry tool = Entry::of(Entry::Tool, event.text, shortDetail(event.detail));
        tool.id = event.id;
        entries.push_back(std::move(tool));
        break;
    }
    case AiEvent::ToolFinished: {
        // By the call's id when the stream gave one, else by name, else the newest tool.
        auto match = std::find_if(entries.rbegin(), entries.rend(), [&](const Entry& entry) {
            if (entry.kind != Entry::Tool)
                return false;
            // Two ids that differ rule the entry out even if the names agree. The search runs from
            // the newest entry back, so without ids a repeated tool name means its latest call.
            if (!event.id.empty() && !entry.id.empty())
                return entry.id == event.id;
            return event.text.empty() || entry.text == event.text;
        });
        if (match != entries.rend()) {
            // A changed ok or detail makes layout() wrap the entry again, now with the cross in
            // front. On success the detail stays the argument summary; only a failure's message
            // replaces it.
            match->ok = event.ok;
            if (!event.ok && !event.detail.empty())
                match->detail = event.detail;
            if (event.image.isValid())
                match->image = event.image;
        }
        break;
    }
    case AiEvent::Notice: entries.push_back(Entry::of(Entry::Notice, event.text)); break;
    case AiEvent::Error: entries.push_back(Entry::of(Entry::Error, event.text)); break;
    case AiEvent::Done: {
        stopTimer();
        const std::string running = tr(std::string_view("running…"));
        // Notices that end in the translated "running…" are progress marks and mean nothing after
        // the turn. Removing them shifts later entries to lower indexes, which layout() survives
        // because it compares contents before it reuses lines.
        std::erase_if(entries, [&](const Entry& entry) {
            return entry.kind == Entry::Notice && entry.text.size() >= running.size()
                && entry.text.compare(entry.text.size() - running.size(), running.size(), running) == 0;
        });
        break;
    }
    default: break;
    }
    refreshLabel();
    relayoutAndFollow();
}

void AiPanel::newConversation()
{
    agent.reset();
    entries.clear();
    stopTimer();
    refreshLabel();
    relayout();
}

void AiPanel::refreshModelBox()
{
    const AiSettings current = loadAiSettings(aiSettingsFile());
    const AiProviderSettings& chosen = current.of(current.provider);
    // Detached while the box is filled, so that no change made by the filling can reach
    // modelChosen() and be saved as the user's choice.
    models.onChange = nullptr;
    fillModelBox(models, current.provider, static_cast<int>(chosen.mode), chosen.model);
    models.onChange = [this] { modelChosen(); };
    attachModelRefresh(
        models, current.provider, [] { return loadAiSettings(aiSettingsFile()); },
        [safe = SafePointer(this)](const std::string& error) {
            auto* panel = static_cast<AiPanel*>(safe.getComponent());
            if (error.empty() || panel == nullptr)
                return;
            panel->entries.push_back(Entry::of(Entry::Error, trFormat("Couldn't load the model list: {}", error)));
            panel->relayoutAndFollow();
            panel->repaint();
        });
    // Another provider or model may need the header's second row, or no longer need it.
    resized();
}

void AiPanel::modelChosen()
{
    AiSettings current = loadAiSettings(aiSettingsFile());
    const std::string picked = modelFromBox(models);
    // A reference into `current`, so the assignment below changes the very settings that are then
    // saved.
    std::string& model = current.of(current.provider).model;
    if (picked == model)
        return;
    model = picked;
    // A model that did not reach the file would quietly not be used by the next turn.
    if (!saveAiSettings(current, aiSettingsFile())) {
        entries.push_back(Entry::of(Entry::Error, trFormat("Could not save the settings: {}", aiSettingsFile().getPath())));
        relayoutAndFollow();
    }
    repaint();
}

void AiPanel::openSettings()
{
    // The standard dialog is put in only when nothing has been set before, so a caller can supply
    // its own.
    if (!showSettings)
        showSettings = [this](std::function<void()> saved) { showAiSettingsDialog(this, std::move(saved)); };
    showSettings([safe = SafePointer(this)] {
        if (auto* panel = static_cast<AiPanel*>(safe.getComponent())) {
            panel->refreshModelBox();
            panel->repaint();
        }
    });
}

void AiPanel::setFontSize(float size)
{
    // Whole sizes from 11 to 26: 26.4 becomes 26, and A- at 11 asks for 10 and stays at 11. The
    // steps below read the size back through fontSize(), so the editor's value has to be set
    // first.
    const double v = std::round(static_cast<double>(size));
    editor.aiFontSize = v > 26 ? 26.0 : std::max(v, 11.0);
    if (savePreferences)
        savePreferences();
    input.setFont(Font(fontSize(), Font::plain));
    input.repaint();
    resized();
    repaint();
}

// resized() measures this same text that paint() draws; text added in only one of them would no
// longer fit its space.
std::string AiPanel::headerText() const
{
    const AiSettings current = loadAiSettings(aiSettingsFile());
    return std::string(aiProviderName(current.provider))
        + (current.of(current.provider).mode == AiProviderMode::LocalSession ? tr(std::string_view(" · local session"))
                                                                             : std::string(" · API"));
}

void AiPanel::paint(Graphics& g)
{
    g.fillAll(Colour(0xff1e1e1e));
    const int hh = std::min(getHeight(), headerHeight_);
    g.setColour(Colour(0xffc8c8c8));
    g.setFont(Font(std::max(fontSize() - 2.0f, 12.5f), Font::bold));
    std::string text = headerText();
    // phase runs from 0 to 3, giving one to four dots; resized() measures with four.
    if (agent.isBusy())
        text += "  " + std::string(static_cast<std::size_t>(phase + 1), '.');
    g.drawText(text, pelorin::Rectangle<float>(10.0f, 0.0f, static_cast<float>(std::max(headerTextRight_ - 10, 30)),
                                                static_cast<float>(std::min(hh, kHeaderHeight))),
               Justification::left | Justification::centredVertically, true);
    g.setColour(Colour(0xff111215));
    g.fillRect(pelorin::Rectangle<int>(0, hh - 1, getWidth(), 1));
}

void AiPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int row = std::min(h, kHeaderHeight);
    const int iw = std::max(w - 16, 0);
    const int m = (w - iw) / 2;
    const int bh = std::max(row - 10, 0);
    const int top = (row - bh) / 2;
    const int rowStep = kHeaderHeight - 6;
    int room = iw;
    // Fills a row from the right and takes width and gap off `room`, never below zero, so that in
    // a narrow panel the later components shrink to nothing. At width 400, room starts at 384 and
    // settings sits at x 8 + 384 - 70 = 322.
    const auto place = [&](pelorin::Component& c, int width, int gap, int y) {
        const int taken = std::min(room, width);
        c.setBounds(m + room - taken, y, taken, bh);
        room -= taken;
        room -= std::min(room, gap);
    };
    const auto placeButtons = [&](int y) {
        room = iw;
        place(settings, 70, 6, y);
        place(newChat, 52, 6, y);
        place(larger, 30, 2, y);
        place(smaller, 30, 6, y);
    };
    placeButtons(top);
    // Measured: the header's text (with room for the busy dots) and the chosen model's name beside the arrow.
    const Font headerFont(std::max(fontSize() - 2.0f, 12.5f), Font::bold);
    const std::string header = headerText();
    const int textWidth = static_cast<int>(std::ceil(headerFont.getStringWidth(header + "  ....")));
    // Beside the buttons the busy dots may run out of room, the provider's name may not.
    const int plainWidth = static_cast<int>(std::ceil(headerFont.getStringWidth(header)));
    models.setSize(models.getWidth(), bh); // the box's font follows its height
    const Font modelFont = models.getLookAndFeel().getComboBoxFont(models);
    const int modelWidth = static_cast<int>(std::ceil(modelFont.getStringWidth(models.getText()))) + bh + 20;
    // The four buttons and gaps take 202 of the row. What is left decides the box: 182 gives 120,
    // 300 gives 150, and from 442 on it stays at 220.
    const int oneRowModels = std::max(0, std::min(room, room < 240 ? 120 : room < 442 ? room / 2 : 220));
    if (oneRowModels >= modelWidth && room - oneRowModels >= textWidth + 16) {
        place(models, oneRowModels, 0, top);
        headerTextRight_ = models.getX() - 4;
        headerHeight_ = row;
    } else if (room - 2 >= plainWidth) { // the text is drawn from x 10 to the room's end
        headerTextRight_ = m + room;
        headerHeight_ = std::min(h, 2 * kHeaderHeight - 6);
        models.setBounds(m, row - 4 + top, iw, bh);
    } else {
        // Too narrow for the provider beside the buttons: it reads whole on a row of its own, the buttons
        // below it, and the model box beside them when its name fits there, else on a third row.
        headerTextRight_ = m + iw;
        // Placing the buttons again resets `room` to the full width first, so afterwards it holds
        // what is free beside them on the second row.
        placeButtons(rowStep + top);
        if (room >= modelWidth) {
            models.setBounds(m, rowStep + top, room, bh);
            headerHeight_ = std::min(h, 2 * kHeaderHeight - 6);
        } else {
            models.setBounds(m, 2 * rowStep + top, iw, bh);
            headerHeight_ = std::min(h, 3 * kHeaderHeight - 12);
        }
    }
    const int hh = headerHeight_;

    // The input grows with the font: at size 13 it is 47 high, and with 8 above and below the
    // bottom strip takes 63. The viewport gets what header and strip leave.
    const int t = static_cast<int>(std::lround(3.6 * fontSize()));
    const int rh = std::min(t + 16, h - hh);
    const int ih = std::max(rh - 16, 0);
    const int innerTop = h - rh + (rh - ih) / 2;
    const int sw = std::min(iw, 76);
    send.setBounds(m + iw - sw, innerTop, sw, ih);
    input.setBounds(m, innerTop, iw - sw - std::min(iw - sw, 6), ih);
    viewport.setBounds(0, hh, w, h - hh - rh);
    relayout();
}

void AiPanel::mouseUp(const pelorin::MouseEvent& e)
{
    // Only the first header row counts, and only left of headerTextRight_, where the provider's
    // name stands.
    if (e.y <= 35 && e.x < headerTextRight_)
        openSettings();
}

void AiPanel::timerCallback()
{
    phase = (phase + 1) % 4;
    // Ends the animation once the agent is idle, even if no Done event stopped the timer.
    if (!agent.isBusy()) {
        stopTimer();
        refreshLabel();
    }
    repaintArea({0, 0, getWidth(), headerHeight_});
}

void AiPanel::refreshLabel()
{
    send.setText(tr(std::string_view(agent.isBusy() ? "Stop" : "Send")));
    send.repaint();
    repaint();
}

int AiPanel::relayout()
{
    const int w = std::max(viewport.getWidth() - 10, 120);
    const int h = transcript->layout(w);
    // At least as high as the viewport, so that the transcript's background fills it. The bare
    // content height is returned instead, because relayoutAndFollow() scrolls by that.
    transcript->setSize(w, std::max(h, viewport.getHeight()));
    transcript->repaint();
    return h;
}

void AiPanel::relayoutAndFollow()
{
    const int h = relayout();
    // Shows the end of the content: 900 high in a 400 high viewport scrolls to 500, and a short
    // transcript stays at 0.
    viewport.setViewPosition(0, std::max(0, h - viewport.getHeight()));
}

} // namespace lirvo
