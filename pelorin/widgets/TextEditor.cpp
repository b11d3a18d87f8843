/*
 * Edits UTF-8 text on one or more lines. Caret, selection and line starts count code points, and
 * byteOffsetOf turns them into bytes where text_ is cut. Typing, deleting and pasting meet in
 * insertTextAtCaret, which records an undo state, changes the text, drops the layout and notifies
 * last, since a callback may delete the editor. updateLayout rebuilds lines_ when next needed;
 * caret placement, hit testing, scrolling and painting all read lines_, so it must run before
 * them.
 */
#include "pelorin/widgets/TextEditor.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/core/Utf8.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/gui/Clipboard.h"
#include "pelorin/gui/LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

constexpr int textBeamCursor = 4;
constexpr std::uint8_t lineFeed = 0x0A;
// Keeps the caret this far inside the right edge, and jumps back by this share of the width.
constexpr float caretRightMargin = 2.0f;
constexpr float leftJumpShare = 0.3f;
constexpr float wheelPixelsPerNotch = 50.0f;
constexpr float caretWidth = 1.5f;
// Gives a selected stretch of no width, such as a blank line, something to show.
constexpr float minimumSelectionBar = 2.0f;
constexpr int justifyLeftTop = 9, justifyLeftCentred = 33;
// Share of the line height above the baseline, used when the font has no typeface to ask.
constexpr float ascentWithoutTypeface = 0.8f;

// In UTF-8 the bytes after the lead byte have 10 as their top bits, which no lead byte or ASCII
// character has.
bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Counts the bytes that start a character: é is C3 A9 and counts once. This holds for well-formed
// text, which sanitised provides.
int countCodePoints(std::string_view s)
{
    int n = 0;
    for (const char c : s)
        n += isContinuation(std::uint8_t(c)) ? 0 : 1;
    return n;
}

// Text from outside may be malformed: each bad sequence becomes U+FFFD, so counting, layout and
// painting agree on the characters.
std::string sanitised(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t from = at;
        const std::uint32_t c = utf8Decode(s, at);
        // Surrogates are not characters in UTF-8, so an encoded one is replaced as well. A
        // sequence that decodes well is copied byte for byte.
        if (c == kReplacementCharacter || (c >= 0xD800 && c <= 0xDFFF))
            appendCodePoint(out, kReplacementCharacter);
        else
            out.append(s.substr(from, at - from));
    }
    return out;
}

// Every character beyond ASCII counts as part of a word, so accented letters do not split one.
bool isWordCharacter(std::uint32_t c)
{
    return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The lead byte's count of bytes, never past `limit`.
std::size_t sequenceLength(std::string_view s, std::size_t at, std::size_t limit)
{
    // The cap at limit keeps a sequence cut short from leading past the end.
    const std::uint8_t b = std::uint8_t(s[at]);
    const std::size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return std::min(n, limit - at);
}

// Decodes without checking, as the stored text is already sanitised: C3 A9 gives 3 shifted left by
// 6, plus 0x29, which is 0xE9. At the end of the text it returns 0, which is no word character, so
// word searches stop there.
std::uint32_t decodeAt(std::string_view s, std::size_t at)
{
    if (at >= s.size())
        return 0;
    const std::uint8_t b = std::uint8_t(s[at]);
    std::uint32_t v;
    int more;
    if (b < 0x80)
        return b;
    if (b < 0xC0)
        return b & 0x3Fu;
    if (b < 0xE0) {
        v = b & 0x1Fu;
        more = 1;
    } else if (b < 0xF0) {
        v = b & 0x0Fu;
        more = 2;
    } else {
        v = b & 0x07u;
        more = 3;
    }
    for (int i = 1; i <= more && at + std::size_t(i) < s.size(); ++i)
        v = (v << 6) | (std::uint8_t(s[at + std::size_t(i)]) & 0x3Fu);
    return v;
}

// Start of the code point before byte `at` (at > 0).
std::size_t previousStart(std::string_view s, std::size_t at)
{
    // Steps back at least once, then over continuation bytes. at is unsigned, so calling this with
    // 0 would wrap around.
    do
        --at;
    while (at > 0 && isContinuation(std::uint8_t(s[at])));
    return at;
}

// Lays out `bytes` as one run and gives, for each code point, its x and the index of its glyph, each
// followed by the run's end.
void measureRun(const Font& font, std::string_view bytes, GlyphLayout& run, std::vector<float>& xs,
                std::vector<std::size_t>& glyphOf)
{
    run.clear();
    run.addLineOfText(font, bytes, 0.0f, 0.0f);
    xs.clear();
    glyphOf.clear();
    // g counts the glyphs used so far while at walks the bytes. Two characters 7 and 8 wide give
    // xs of 0, 7, 15 and glyphOf of 0, 1, 2. The extra last entry lets a line that ends with the
    // run read its end like any other.
    float x = 0;
    std::size_t g = 0;
    const std::size_t count = std::size_t(run.getNumGlyphs());
    for (std::size_t at = 0; at < bytes.size(); at += sequenceLength(bytes, at, bytes.size())) {
        glyphOf.push_back(g);
        // A carriage return draws no glyph: it sits at the next glyph's x, zero wide.
        if (bytes[at] != '\r' && g < count) {
            const PlacedGlyph& pg = run.getGlyph(int(g++));
            x = pg.x;
            xs.push_back(x);
            x += pg.width;
        } else {
            xs.push_back(x);
        }
    }
    xs.push_back(x);
    glyphOf.push_back(g);
}

} // namespace

// Writes one to four bytes by the size of c: U+20AC becomes E2 82 AC. Surrogates are not filtered
// out here.
void appendUtf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | ((c >> 18) & 0x07));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

TextEditor::TextEditor(const std::string& name, std::uint32_t passwordCharacter)
    : Component(name), passwordCharacter_(passwordCharacter), font_(15.0f, Font::plain)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    setMouseCursor(textBeamCursor);
    setWantsKeyboardFocus(true);
}

TextEditor::~TextEditor() = default;

// ---- Text and selection ----

std::string TextEditor::getDisplayText() const
{
    if (passwordCharacter_ == 0)
        return text_;
    std::string one;
    appendUtf8(one, passwordCharacter_);
    std::string out;
    // One mask character stands for each code point, so caret positions mean the same in the
    // masked text as in text_.
    out.reserve(one.size() * std::size_t(length_));
    for (int i = 0; i < length_; ++i)
        out += one;
    return out;
}

std::size_t TextEditor::byteOffsetOf(int position) const
{
    // Walks from the start, so the cost grows with the position. A position past the end gives the
    // size of the text, and a negative one gives 0.
    std::size_t at = 0;
    const std::size_t n = text_.size();
    for (int i = 0; i < position && at < n; ++i) {
        ++at;
        while (at < n && isContinuation(std::uint8_t(text_[at])))
            ++at;
    }
    return at;
}

std::string TextEditor::getSelectedText() const
{
    // The anchor lies after the end when the selection was made backwards, hence the minimum and
    // maximum.
    const int s = std::min(selectionAnchor_, selectionEnd_), e = std::max(selectionAnchor_, selectionEnd_);
    if (s == e)
        return {};
    const std::size_t bs = byteOffsetOf(s);
    return text_.substr(bs, byteOffsetOf(e) - bs);
}

void TextEditor::setText(const std::string& newText, bool notify)
{
    // Compared after cleaning, as text_ holds cleaned text; malformed input set twice would
    // otherwise count as a change each time.
    const std::string t = sanitised(newText);
    if (t == text_)
        return;
    text_ = t;
    length_ = countCodePoints(text_);
    // The caret stays where it was if the new text is long enough, and the selection collapses
    // onto it.
    caret_ = selectionAnchor_ = selectionEnd_ = std::min(caret_, length_);
    undoStack_.clear();
    redoStack_.clear();
    invalidateLayout();
    repaint();
    if (notify)
        notifyTextChanged();
}

void TextEditor::notifyTextChanged()
{
    // A copy runs, so the callback may delete this editor.
    if (onTextChanged) {
        const auto callback = onTextChanged;
        callback();
    }
}

// Stores the state before an edit, so it must be called while text_ is still unchanged. A run of
// typing shares the state stored by its first key, so typing abc is undone in one step.
void TextEditor::pushUndoState(bool asTyping)
{
    // The test for an empty stack matters after setText, which clears the history but may leave a
    // typing group open. Returning here cannot leave a stale redo history, because restore, which
    // fills it, closes the group.
    if (asTyping && typingGroupOpen_ && !undoStack_.empty())
        return;
    undoStack_.push_back({text_, caret_});
    if (undoStack_.size() > maxUndoSteps)
        undoStack_.erase(undoStack_.begin());
    redoStack_.clear();
    typingGroupOpen_ = asTyping;
}

// Replaces the selection, or inserts at the caret when nothing is selected; an empty string just
// deletes the selection. In hello with 1 to 4 selected, inserting a gives hao and puts the caret
// at 2.
void TextEditor::insertTextAtCaret(const std::string& newText, bool asTyping)
{
    if (!canEdit())
        return;
    std::string t = sanitised(newText);
    // Removing single bytes is sound in UTF-8, as a line feed byte never occurs inside a longer
    // sequence.
    if (!multiLine_)
        t.erase(std::remove(t.begin(), t.end(), char(lineFeed)), t.end());
    const int s = std::min(selectionAnchor_, selectionEnd_), e = std::max(selectionAnchor_, selectionEnd_);
    if (s == e && t.empty())
        return;
    pushUndoState(asTyping);
    const std::size_t bs = byteOffsetOf(s);
    text_.replace(bs, byteOffsetOf(e) - bs, t);
    length_ = countCodePoints(text_);
    caret_ = selectionAnchor_ = selectionEnd_ = std::min(length_, s + countCodePoints(t));
    typingGroupOpen_ = asTyping;
    invalidateLayout();
    scrollToCaret();
    repaint();
    notifyTextChanged();
}

void TextEditor::moveCaretTo(int position, bool extendSelection)
{
    const int p = std::clamp(position, 0, length_);
    if (!extendSelection)
        selectionAnchor_ = p;
    caret_ = selectionEnd_ = p;
    // Moving the caret ends the typing group, so what is typed next can be undone on its own.
    typingGroupOpen_ = false;
    scrollToCaret();
    repaint();
}

void TextEditor::setSelection(int anchor, int caret)
{
    // The anchor is the end that stays put and may lie after the caret.
    selectionAnchor_ = std::clamp(anchor, 0, length_);
    caret_ = selectionEnd_ = std::clamp(caret, 0, length_);
    scrollToCaret();
    repaint();
}

void TextEditor::selectAll()
{
    selectionAnchor_ = 0;
    caret_ = selectionEnd_ = length_;
    scrollToCaret();
    repaint();
}

void TextEditor::copy()
{
    // The clipboard keeps its content when nothing is selected, and masked text is never put
    // there.
    if (passwordCharacter_ != 0 || selectionAnchor_ == selectionEnd_)
        return;
    copyTextToClipboard(getSelectedText());
}

void TextEditor::cut()
{
    copy();
    // Skipped for masked text: copy has put nothing on the clipboard, so deleting would lose the
    // selection.
    if (passwordCharacter_ == 0)
        insertTextAtCaret({}, false);
}

void TextEditor::paste() { insertTextAtCaret(getTextFromClipboard(), false); }

// Swaps the current state with the newest one in from, which must not be empty. After typing abc
// into an empty editor, undo moves abc with caret 3 to the redo stack and brings back the empty
// text.
void TextEditor::restore(std::vector<UndoState>& from, std::vector<UndoState>& to, bool trim)
{
    to.push_back({text_, caret_});
    if (trim && to.size() > maxUndoSteps)
        to.erase(to.begin());
    // Moved out before pop_back, which destroys the element.
    UndoState state = std::move(from.back());
    from.pop_back();
    text_ = std::move(state.text);
    length_ = countCodePoints(text_);
    caret_ = selectionAnchor_ = selectionEnd_ = std::min(state.caret, length_);
    typingGroupOpen_ = false;
    invalidateLayout();
    repaint();
    notifyTextChanged();
}

bool TextEditor::undo()
{
    if (undoStack_.empty() || !canEdit())
        return false;
    restore(undoStack_, redoStack_, false);
    return true;
}

bool TextEditor::redo()
{
    if (redoStack_.empty() || !canEdit())
        return false;
    // Redo does not trim: the history it refills was trimmed when it was recorded.
    restore(redoStack_, undoStack_, false);
    return true;
}

// Both searches find the byte offset once and then walk bytes, so a long word costs one pass.
int TextEditor::findWordStart(int position) const
{
    if (text_.empty() || position <= 0)
        return std::min(position, 0);
    int n = std::min(position, length_);
    std::size_t at = byteOffsetOf(n);
    // Goes back over separators first and then over the word before them: in "foo  bar", position
    // 5 passes both spaces to 3 and ends at 0. n and at move together, one code point at a time.
    while (n > 0) {
        const std::size_t before = previousStart(text_, at);
        if (isWordCharacter(decodeAt(text_, before)))
            break;
        at = before;
        --n;
    }
    while (n > 0) {
        const std::size_t before = previousStart(text_, at);
        if (!isWordCharacter(decodeAt(text_, before)))
            break;
        at = before;
        --n;
    }
    return n;
}

int TextEditor::findWordEnd(int position) const
{
    if (position >= length_)
        return position;
    if (text_.empty())
        return length_;
    int p = std::max(position, 0);
    std::size_t at = byteOffsetOf(p);
    // Advances the byte offset and the position together, so neither has to be worked out again
    // from the start.
    const auto step = [&] {
        at += sequenceLength(text_, at, text_.size());
        while (at < text_.size() && isContinuation(std::uint8_t(text_[at])))
            ++at;
        ++p;
    };
    // Mirrors findWordStart: from position 3 in "foo  bar" it passes the spaces to 5 and ends at
    // 8. If only separators follow, the end of the text is the answer.
    while (!isWordCharacter(decodeAt(text_, at))) {
        step();
        if (p >= length_)
            return length_;
    }
    while (p < length_ && isWordCharacter(decodeAt(text_, at)))
        step();
    return p;
}

// ---- Settings ----

void TextEditor::setMultiLine(bool shouldBeMultiLine, bool shouldWordWrap)
{
    multiLine_ = shouldBeMultiLine;
    wordWrap_ = shouldWordWrap;
    invalidateLayout();
    repaint();
}

void TextEditor::setPasswordCharacter(std::uint32_t c)
{
    // The text and the caret stay valid, since only the displayed characters change; their widths
    // differ, so the layout is dropped.
    passwordCharacter_ = c;
    invalidateLayout();
    repaint();
}

void TextEditor::setFont(const Font& f)
{
    font_ = f;
    invalidateLayout();
    repaint();
}

void TextEditor::setBorder(int top, int left, int bottom, int right)
{
    borderTop_ = top;
    borderLeft_ = left;
    borderBottom_ = bottom;
    borderRight_ = right;
    invalidateLayout();
    repaint();
}

void TextEditor::setIndents(int left, int top)
{
    leftIndent_ = left;
    topIndent_ = top;
    invalidateLayout();
    repaint();
}

void TextEditor::setTextToShowWhenEmpty(const std::string& placeholder, Colour colour)
{
    placeholderText_ = sanitised(placeholder);
    placeholderColour_ = colour;
    repaint();
}

// ---- Layout ----

Rectangle<float> TextEditor::getTextArea() const
{
    const int wb = std::max(0, getWidth() - borderLeft_ - borderRight_);
    const int hb = std::max(0, getHeight() - borderTop_ - borderBottom_);
    // The indents count on both sides. With a width of 100, borders of 1 and an indent of 4, the
    // area is 90 wide and starts at x 5. Too little room gives a size of 0 and never a negative
    // one.
    const float wt = float(std::max(0, wb - 2 * leftIndent_));
    const float ht = float(std::max(0, hb - 2 * topIndent_));
    return {float(borderLeft_) + (float(wb) - wt) / 2, float(borderTop_) + (float(hb) - ht) / 2, wt, ht};
}

float TextEditor::singleLineOffset() const
{
    return multiLine_ ? 0.0f : std::max(0.0f, (getTextArea().height - lineHeight()) / 2);
}

TextEditor::Line& TextEditor::addLine(int start, std::size_t byteStart, std::size_t byteEnd, float y)
{
    // The returned reference is valid until the next line is added, as lines_ may then move its
    // elements.
    Line& line = lines_.emplace_back();
    line.start = start;
    line.y = y;
    line.byteStart = byteStart;
    line.byteEnd = byteEnd;
    return line;
}

// Splits the displayed text into paragraphs at line feeds, measures each once and cuts it into
// lines. The loop body runs at least once, so lines_ holds a line even for empty text;
// caretLineIndex and positionAt depend on that.
void TextEditor::updateLayout()
{
    if (layoutValid_)
        return;
    layoutValid_ = true;
    lines_.clear();
    paragraphRuns_.clear();
    const std::string display = getDisplayText();
    const std::string_view d(display);
    const Rectangle<float> area = getTextArea();
    const bool wraps = multiLine_ && wordWrap_;
    const float wrapWidth = std::max(1.0f, area.width);
    float y = 0;
    int first = 0;
    std::size_t pStart = 0;
    std::vector<float> xs;
    std::vector<std::size_t> glyphOf, byteOf;
    while (true) {
        std::size_t pEnd = d.size();
        if (multiLine_) {
            const std::size_t lf = d.find(char(lineFeed), pStart);
            if (lf != std::string_view::npos)
                pEnd = lf;
        }
        const std::string_view para = d.substr(pStart, pEnd - pStart);
        // The paragraph is laid out once; each line takes its slice of that run, moved to x = 0, so
        // the positions are those of the glyphs that paint it.
        GlyphLayout& run = paragraphRuns_.emplace_back();
        measureRun(font_, para, run, xs, glyphOf);
        byteOf.clear();
        for (std::size_t at = 0; at < para.size(); at += sequenceLength(para, at, para.size()))
            byteOf.push_back(at);
        // The closing entry makes byteOf as long as xs and glyphOf, so one index from 0 to n works
        // in all three.
        byteOf.push_back(para.size());
        const std::size_t n = byteOf.size() - 1;
        const auto emit = [&](std::size_t from, std::size_t to) {
            // Adds the line for code points from to to, the latter excluded. It keeps one x more
            // than it has characters, so a caret after the last one has a place too.
            Line& line = addLine(first + int(from), pStart + byteOf[from], pStart + byteOf[to], y);
            const float x0 = xs[from];
            line.xPositions.assign(xs.begin() + std::ptrdiff_t(from), xs.begin() + std::ptrdiff_t(to) + 1);
            for (float& x : line.xPositions)
                x -= x0;
            // An index and not a pointer, because paragraphRuns_ may move its elements as it
            // grows.
            line.paragraph = paragraphRuns_.size() - 1;
            line.firstGlyph = glyphOf[from];
            line.endGlyph = glyphOf[to];
            line.runX = x0;
            line.end = line.start + int(line.xPositions.size()) - 1;
            y += lineHeight();
        };
        // An empty paragraph needs its own line, which the wrapping loop would not make.
        if (!wraps || n == 0) {
            emit(0, n);
        } else {
            std::size_t i = 0;
            while (i < n) {
                std::size_t k = 0, lastBreak = 0;
                // Takes as many characters as fit and notes the place after the last space among
                // them. With characters 10 wide and a width of 50, "aaa bbb" fits five, the space
                // sets lastBreak to 4, and the lines are "aaa " and "bbb".
                while (i + k < n && xs[i + k + 1] - xs[i] <= wrapWidth) {
                    if (para[byteOf[i + k]] == ' ')
                        lastBreak = i + k + 1;
                    ++k;
                }
                // Without a space the line breaks where the room ends. At least one character is
                // taken even if it is too wide, or the loop would never advance.
                const std::size_t endAt = i + k == n ? n : lastBreak != 0 ? lastBreak : i + std::max<std::size_t>(1, k);
                emit(i, endAt);
                i = endAt;
            }
        }
        // The extra one is the line feed, which takes a position of its own: in "ab\ncd" the
        // second line starts at 3. Text that ends in a line feed gets one more, empty line for the
        // caret.
        first += int(n) + 1;
        if (pEnd >= d.size())
            break;
        pStart = pEnd + 1;
    }
}

// Needs a current layout. Where a long line wraps, its end and the start of the next are the same
// position, and the later line wins.
std::size_t TextEditor::caretLineIndex(int position) const
{
    // The first line whose successor starts after the position.
    const auto it = std::upper_bound(lines_.begin() + 1, lines_.end(), position,
                                     [](int p, const Line& l) { return p < l.start; });
    return std::size_t(it - lines_.begin()) - 1;
}

float TextEditor::xOfPosition(const Line& line, int position) const
{
    const int count = int(line.xPositions.size());
    // Positions outside the line give its nearer end, which paint relies on for selections that
    // run over several lines.
    return line.xPositions[std::size_t(std::clamp(position - line.start, 0, count - 1))];
}

std::size_t TextEditor::nearestIndex(const std::vector<float>& xs, float x)
{
    std::size_t best = 0;
    float bestDistance = std::abs(xs[0] - x);
    for (std::size_t i = 1; i < xs.size(); ++i) {
        const float d = std::abs(xs[i] - x);
        // The strict comparison keeps the earlier of two equally near places. For xs of 0, 7 and
        // 15, an x of 10 gives index 1.
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

int TextEditor::positionAt(float x, float y)
{
    updateLayout();
    const Rectangle<float> area = getTextArea();
    const float h = lineHeight();
    const float rowF = h > 0 ? std::floor((y - area.y + scrollY_) / h) : 0.0f;
    // Clamped while still a float, so a far-off y cannot overflow the int. Points above the text
    // hit the first line and points below it the last.
    const int row = int(std::clamp(rowF, 0.0f, float(lines_.size() - 1)));
    const Line& line = lines_[std::size_t(row)];
    const float lx = x - area.x + scrollX_;
    return std::clamp(line.start + int(nearestIndex(line.xPositions, lx)), 0, length_);
}

Rectangle<float> TextEditor::getCaretRectangle()
{
    updateLayout();
    const Rectangle<float> area = getTextArea();
    const Line& line = lines_[caretLineIndex(caret_)];
    // Leaves out singleLineOffset, which paint adds.
    return {area.x + xOfPosition(line, caret_) - scrollX_, area.y + line.y - scrollY_, caretWidth, lineHeight()};
}

void TextEditor::scrollToCaret()
{
    updateLayout();
    const Rectangle<float> area = getTextArea();
    const Line& line = lines_[caretLineIndex(caret_)];
    const float cx = xOfPosition(line, caret_);
    if (!(multiLine_ && wordWrap_)) {
        // In an area 100 wide with no scroll, a caret at 130 passes 98, so scrollX_ becomes 32 and
        // the caret shows at 98.
        if (cx - scrollX_ > area.width - caretRightMargin)
            scrollX_ = cx - area.width + caretRightMargin;
        // Jumps further than needed so that some text before the caret comes into view: a caret at
        // 50 with a scroll of 80 and a width of 100 scrolls to 20.
        if (cx < scrollX_)
            scrollX_ = std::max(0.0f, cx - leftJumpShare * area.width);
    }
    if (multiLine_) {
        float t = std::min(line.y, scrollY_);
        if (line.y + lineHeight() - t > area.height)
            t = line.y + lineHeight() - area.height;
        scrollY_ = std::max(0.0f, t);
    } else {
        scrollY_ = std::max(0.0f, scrollY_);
    }
}

void TextEditor::moveCaretByLines(bool extendSelection, int delta)
{
    updateLayout();
    const std::size_t c = caretLineIndex(caret_);
    // The x is remembered at the first vertical move and kept for those that follow, so the caret
    // returns to its column after crossing a short line. A negative value means none is
    // remembered.
    if (desiredCaretX_ < 0)
        desiredCaretX_ = xOfPosition(lines_[c], caret_);
    const long t = long(c) + delta;
    int target;
    if (t < 0)
        target = 0;
    else if (t >= long(lines_.size()))
        target = length_;
    else
        target = lines_[std::size_t(t)].start + int(nearestIndex(lines_[std::size_t(t)].xPositions, desiredCaretX_));
    target = std::clamp(target, 0, length_);
    if (!extendSelection)
        selectionAnchor_ = target;
    caret_ = selectionEnd_ = target;
    typingGroupOpen_ = false;
    scrollToCaret();
    repaint();
}

// ---- Painting ----

void TextEditor::paint(Graphics& g)
{
    LookAndFeel& lf = getLookAndFeel();
    lf.fillTextEditorBackground(g, getWidth(), getHeight(), *this);
    updateLayout();
    g.saveState();
    g.reduceClipRegion(Rectangle<int> {borderLeft_, borderTop_, std::max(0, getWidth() - borderLeft_ - borderRight_),
                                       std::max(0, getHeight() - borderTop_ - borderBottom_)});
    g.setFont(font_);
    const bool focused = hasFocus(false);
    const Rectangle<float> area = getTextArea();
    const float h = lineHeight();
    const float offset = singleLineOffset();

    if (text_.empty() && !focused && !placeholderText_.empty()) {
        g.setColour(placeholderColour_);
        // A wrapping editor wraps its placeholder as it would wrap the text, on the lines it has room for.
        const int lines = int(area.height / std::max(h, 1.0f));
        if (multiLine_ && wordWrap_ && lines >= 2)
            g.drawFittedText(placeholderText_, Rectangle<int> {int(area.x), int(area.y), int(area.width), int(area.height)},
                             justifyLeftTop, lines, 1.0f);
        else
            g.drawText(placeholderText_, area, multiLine_ ? justifyLeftTop : justifyLeftCentred, true);
    }

    const int s = std::min(selectionAnchor_, selectionEnd_), e = std::max(selectionAnchor_, selectionEnd_);
    const Colour highlight = findColour(ColourIds::highlight).withMultipliedAlpha(focused ? 1.0f : 0.5f);
    const Colour textColour = findColour(ColourIds::text).withMultipliedAlpha(isEnabled() ? 1.0f : 0.5f);
    const float ascent = font_.getTypeface() ? font_.getTypeface()->getAscent() : ascentWithoutTypeface;
    // Lines lie in y order, so the first one that can show is found by halving, and the walk stops at
    // the first one below the component.
    const float firstVisibleY = scrollY_ - offset - area.y - h;
    auto line = std::partition_point(lines_.begin(), lines_.end(), [&](const Line& l) { return l.y < firstVisibleY; });
    for (; line != lines_.end(); ++line) {
        const float top = area.y + line->y - scrollY_ + offset;
        if (top > float(getHeight()))
            break;
        if (top + h < 0)
            continue;
        // Both ends are inclusive, so an empty line within the selection is marked too. The
        // highlight is filled before the glyphs so that they lie on top.
        if (s < e && line->end >= s && line->start <= e) {
            const float x1 = xOfPosition(*line, std::max(s, line->start));
            const float x2 = xOfPosition(*line, std::min(e, line->end));
            g.setColour(highlight);
            g.fillRect(Rectangle<float> {area.x + x1 - scrollX_, top, std::max(x2 - x1, minimumSelectionBar), h});
        }
        // The very glyphs the caret positions came from, drawn from the renderer's glyph cache.
        if (line->endGlyph > line->firstGlyph) {
            g.setColour(textColour);
            const GlyphLayout& run = paragraphRuns_[line->paragraph];
            // The glyphs keep their place in the paragraph's run, so subtracting runX brings a
            // wrapped line back to the left edge. The y given is the baseline.
            g.getInternalContext().drawGlyphs(&run.getGlyph(int(line->firstGlyph)), line->endGlyph - line->firstGlyph,
                                              AffineTransform::translation(area.x - scrollX_ - line->runX, top + h * ascent));
        }
    }

    if (focused && caretVisible_ && !readOnly_ && isEnabled()) {
        // Falls back to the text colour when no caret colour was set.
        g.setColour(findColour(isColourSpecified(ColourIds::caret) ? ColourIds::caret : ColourIds::text));
        Rectangle<float> caret = getCaretRectangle();
        caret.y += offset;
        g.fillRect(caret);
    }
    g.restoreState();
}

void TextEditor::paintOverChildren(Graphics& g) { getLookAndFeel().drawTextEditorOutline(g, getWidth(), getHeight(), *this); }

void TextEditor::resized()
{
    // The wrapping width comes from the bounds, so the lines must be built again.
    invalidateLayout();
    repaint();
}

// ---- Mouse ----

Point<float> TextEditor::hitPoint(const MouseEvent& e) const
{
    // On a single line the height of the click is ignored, so a press on the border still finds
    // the text.
    if (multiLine_)
        return e.position;
    const Rectangle<float> area = getTextArea();
    return {e.position.x, area.y + area.height / 2};
}

void TextEditor::mouseDown(const MouseEvent& e)
{
    // A right click leaves the caret and the selection as they are.
    if ((e.mods.getRawFlags() & ModifierKeys::rightButtonModifier) != 0)
        return;
    const Point<float> pt = hitPoint(e);
    wordDragMode_ = false;
    moveTo(positionAt(pt.x, pt.y), e.mods.isShiftDown());
    desiredCaretX_ = -1;
}

void TextEditor::mouseDrag(const MouseEvent& e)
{
    const Point<float> pt = hitPoint(e);
    const int p = positionAt(pt.x, pt.y);
    if (wordDragMode_) {
        // After a double click the word stays selected whichever way the drag goes. In "foo bar"
        // with bar selected as 4 to 7, dragging back to 2 anchors at 7 and moves the caret to 0.
        if (p < wordDragStart_) {
            selectionAnchor_ = wordDragEnd_;
            caret_ = selectionEnd_ = findWordStart(p);
        } else {
            selectionAnchor_ = wordDragStart_;
            caret_ = selectionEnd_ = findWordEnd(p);
        }
    } else {
        caret_ = selectionEnd_ = std::clamp(p, 0, length_);
        typingGroupOpen_ = false;
    }
    scrollToCaret();
    repaint();
}

void TextEditor::mouseDoubleClick(const MouseEvent& e)
{
    const Point<float> pt = hitPoint(e);
    const int p = positionAt(pt.x, pt.y);
    // Searches from one past p because findWordStart looks backwards: at the b of "foo bar",
    // position 4 would give 0, while 5 gives 4.
    int s = findWordStart(std::min(length_, p + 1));
    const int end = findWordEnd(p);
    if (s > p)
        s = findWordStart(p);
    wordDragStart_ = s;
    wordDragEnd_ = end;
    wordDragMode_ = true;
    selectionAnchor_ = std::clamp(s, 0, length_);
    caret_ = selectionEnd_ = std::clamp(end, 0, length_);
    scrollToCaret();
    repaint();
}

void TextEditor::mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel)
{
    if (multiLine_) {
        updateLayout();
        // The furthest scroll that still fills the area: ten lines of 20 in a height of 120 give
        // 80. If everything fits, or on a single line, the wheel event goes on to the base class.
        const float m = std::max(0.0f, float(lines_.size()) * lineHeight() - getTextArea().height);
        if (m > 0) {
            scrollY_ = std::clamp(scrollY_ - wheelPixelsPerNotch * wheel.deltaY, 0.0f, m);
            repaint();
            return;
        }
    }
    Component::mouseWheelMove(e, wheel);
}

// ---- Keyboard and focus ----

void TextEditor::moveTo(int position, bool shift)
{
    const int p = std::clamp(position, 0, length_);
    if (!shift)
        selectionAnchor_ = p;
    caret_ = selectionEnd_ = p;
    typingGroupOpen_ = false;
    scrollToCaret();
    repaint();
}

// Returns true when the key is used up here. Shortcuts come first, then caret movement and
// deletion; printable keys are claimed at the end although their text arrives through textInput.
bool TextEditor::keyPressed(const KeyPress& key)
{
    const ModifierKeys m = key.getModifiers();
    const bool shift = m.isShiftDown(), ctrl = m.isCtrlDown(), alt = m.isAltDown(), command = m.isCommandDown();
    const bool word = alt || ctrl;
    const int code = key.getKeyCode();

    if (command && !alt) {
        switch (code) {
        case 'A': selectAll(); return true;
        case 'C': copy(); return true;
        case 'V': paste(); return true;
        case 'X': cut(); return true;
        case 'Z':
            if (shift)
                redo();
            else
                undo();
            return true;
        case 'Y': redo(); return true;
        default: break;
        }
    }
    // Any key but up and down gives up the remembered column.
    if (code != KeyPress::upKey && code != KeyPress::downKey)
        desiredCaretX_ = -1;

    const bool hasSelection = selectionAnchor_ != selectionEnd_;
    switch (code) {
    case KeyPress::backspaceKey:
        // With nothing selected, the character or word to remove is selected first, so that
        // insertTextAtCaret does the deleting with its undo step and notification. Deletions count
        // as typing and join an open group.
        if (!hasSelection) {
            if (caret_ == 0)
                return true;
            selectionAnchor_ = word ? findWordStart(caret_) : caret_ - 1;
            selectionEnd_ = caret_;
        }
        insertTextAtCaret({}, true);
        return true;
    case KeyPress::deleteKey:
        if (!hasSelection) {
            if (caret_ >= length_)
                return true;
            selectionAnchor_ = caret_;
            selectionEnd_ = word ? findWordEnd(caret_) : caret_ + 1;
        }
        insertTextAtCaret({}, true);
        return true;
    case KeyPress::tabKey:
        if ((m.getRawFlags() & 0x1F) != 0 || !tabKeyUsedAsCharacter_)
            return false;
        insertTextAtCaret("\t", true);
        return true;
    case KeyPress::returnKey:
        // Shift+Return starts a new line even when plain Return is left to onReturnPressed.
        if (multiLine_ && (shift || returnKeyStartsNewLine_)) {
            insertTextAtCaret("\n", true);
        } else if (onReturnPressed) {
            // May delete this editor: nothing of it is touched afterwards.
            const auto callback = onReturnPressed;
            callback();
        }
        return true;
    case KeyPress::escapeKey: {
        // Without a use of its own the key goes on to the window: a dialog closes whatever field has the focus.
        if (!onEscapePressed)
            return false;
        const auto callback = onEscapePressed;
        callback();
        return true;
    }
    case KeyPress::homeKey:
        // lines_ is read directly below, so the layout must be current.
        updateLayout();
        moveTo(command ? 0 : lines_[caretLineIndex(caret_)].start, shift);
        return true;
    case KeyPress::endKey:
        updateLayout();
        moveTo(command ? length_ : lines_[caretLineIndex(caret_)].end, shift);
        return true;
    case KeyPress::leftKey:
        // With a selection and no shift, the arrow collapses it to the edge on that side instead
        // of moving by one: 2 to 6 becomes 2 here and 6 for the right key.
        if (hasSelection && !shift)
            moveCaretTo(std::min(selectionAnchor_, selectionEnd_), false);
        else
            moveTo(command ? 0 : word ? findWordStart(caret_) : caret_ - 1, shift);
        return true;
    case KeyPress::rightKey:
        if (hasSelection && !shift)
            moveCaretTo(std::max(selectionAnchor_, selectionEnd_), false);
        else
            moveTo(command ? length_ : word ? findWordEnd(caret_) : caret_ + 1, shift);
        return true;
    case KeyPress::upKey:
    case KeyPress::downKey:
        // A single line has no use for these keys and reports them as unhandled.
        if (!multiLine_)
            return false;
        moveCaretByLines(shift, code == KeyPress::upKey ? -1 : 1);
        return true;
    default:
        if (command)
            return false;
        return !ctrl && code >= 32 && code < 0x10000;
    }
}

bool TextEditor::textInput(const std::string& utf8)
{
    // Returning false reports the text as unused when the editor cannot be edited.
    if (!canEdit())
        return false;
    insertTextAtCaret(utf8, true);
    return true;
}

void TextEditor::focusGained(int)
{
    if (selectAllOnFocus_) {
        selectionAnchor_ = 0;
        caret_ = selectionEnd_ = length_;
        scrollToCaret();
    }
    // The caret, the placeholder and the strength of the highlight all depend on the focus.
    repaint();
}

void TextEditor::focusLost(int)
{
    repaint();
    if (onFocusLost) {
        // Runs as a copy and last, since the callback may delete the editor.
        const auto callback = onFocusLost;
        callback();
    }
}

namespace {
class TextEditorAccessibility final : public AccessibilityHandler {
public:
    explicit TextEditorAccessibility(TextEditor& e) : AccessibilityHandler(e, TextEditor::textEditorRole), editor_(e) {}
    // Gives the text itself, but an empty string while a password character is set, so that masked
    // text is not read out.
    std::string getValue() const override { return editor_.getPasswordCharacter() != 0 ? std::string() : editor_.getText(); }

private:
    TextEditor& editor_;
};
} // namespace

std::unique_ptr<AccessibilityHandler> TextEditor::createAccessibilityHandler()
{
    return std::make_unique<TextEditorAccessibility>(*this);
}

} // namespace pelorin
