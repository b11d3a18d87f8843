/*
 * Builds and shows the dialog that explains why files were not imported. Each failure becomes a
 * card whose rows are word-wrapped to the available width; the cards are measured first, and their
 * total height then sets the dialog's height and the scroll range. Layout runs again on every
 * resize, while painting only walks the finished cards, so the pixel offsets in layoutCards and
 * Cards::paint have to match. The view owns the failure list, and the cards read it through a
 * pointer.
 */
#include "ui/project/ImportReport.h"

#include "media/MediaPool.h"
#include "model/io/Translate.h"
#include "pelorin/core/File.h"
#include "pelorin/core/Timer.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/widgets/FlatButton.h"

#include <algorithm>
#include <fmt/format.h>

namespace lirvo {

using pelorin::Colour;
using pelorin::Font;
using pelorin::Graphics;
using pelorin::Justification;
using pelorin::Rectangle;

namespace {

constexpr int leftMiddle = Justification::left | Justification::centredVertically;
constexpr int viewWidth = 680, minimumHeight = 320, maximumHeight = 640;
constexpr int lineHeight = 19, rowGap = 5, cardChrome = 48, cardGap = 10;

Rectangle<float> box(float x, float y, float w, float h) { return {x, y, w, h}; }

// Everything before the last separator of a path.
std::string folderOf(const std::string& path)
{
    // A bare "b.mp4" and a root-level "/b.mp4" both give an empty folder, for which addCardRow
    // then adds no row.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The unit is chosen from the byte count before rounding, so 1048575 bytes is still in the KB
// range and prints as "1024 KB".
std::string fileSizeText(std::uint64_t bytes)
{
    const double b = static_cast<double>(bytes);
    if (bytes >= 1073741824ull)
        return fmt::format("{:.2f} GB", b / 1073741824.0);
    if (bytes >= 1048576ull)
        return fmt::format("{:.1f} MB", b / 1048576.0);
    if (bytes >= 1024ull)
        return fmt::format("{:.0f} KB", b / 1024.0);
    return fmt::format("{} B", bytes);
}

void addCardRow(ImportCard& card, const std::string& label, const std::string& value, Colour colour, bool monospace,
                const Font& font, float wrapWidth)
{
    // Lets layoutCards pass every field of a failure without asking which ones are filled in.
    if (value.empty())
        return;
    CardRow row {label, {}, colour, monospace};
    // Widths add up word by word, so each word is measured once however long the line grows.
    const float spaceWidth = font.getStringWidth(" ");
    std::string word, line;
    float lineWidth = 0.0f;
    // Moves the finished word onto the current line or starts a new one. With wrapWidth 100, a
    // line of 60, a space of 3 and a word of 40 make 103, so the word goes to the next line. A
    // word wider than wrapWidth gets a line of its own.
    const auto endWord = [&] {
        if (word.empty())
            return;
        const float wordWidth = font.getStringWidth(word);
        if (line.empty()) {
            line = std::move(word);
            lineWidth = wordWidth;
        } else if (lineWidth + spaceWidth + wordWidth > wrapWidth) {
            row.lines.push_back(std::move(line));
            line = std::move(word);
            lineWidth = wordWidth;
        } else {
            line += ' ';
            line += word;
            lineWidth += spaceWidth + wordWidth;
        }
        // A moved-from string has an unspecified value, so the word is emptied explicitly before
        // the next characters are added.
        word.clear();
    };
    for (const char c : value) {
        if (c == ' ' || c == '\n') {
            endWord();
            if (c == '\n') {
                // Pushed even when empty, which is what keeps blank lines: "a\n\nb" gives "a", ""
                // and "b". The clear afterwards is needed because the line was moved from.
                row.lines.push_back(std::move(line));
                line.clear();
                lineWidth = 0.0f;
            }
        } else {
            word += c;
        }
    }
    endWord();
    // A trailing newline has already pushed its line, so it adds no blank one here.
    if (!line.empty())
        row.lines.push_back(std::move(line));
    // A value made only of spaces produces no line; one empty line keeps the row's height and the
    // promise of at least one.
    if (row.lines.empty())
        row.lines.emplace_back();
    card.rows.push_back(std::move(row));
}

std::string importableKindsLine(const std::string& name, const std::vector<std::string>& candidates)
{
    const std::vector<std::string> supported = MediaPool::supportedExtensions();
    std::string list;
    for (const std::string& extension : candidates) {
        // Filtering the candidates rather than listing the pool's extensions keeps the order given
        // by the caller and leaves out formats that the pool does not report.
        if (std::find(supported.begin(), supported.end(), extension) == supported.end())
            continue;
        if (!list.empty())
            list += ", ";
        for (const char c : extension)
            list += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return tr(name) + ": " + list;
}

// ---------------------------------------------------------------------------------------------------------

void Cards::layoutCards(int width)
{
    // Rebuilt from nothing, since a new width changes the wrapping and so the height of every card
    // and the position of those after it.
    cards_.clear();
    // The value column in paint starts at 134 and is w - 150 wide; 32 + 118 is the same 150, so
    // lines are wrapped to the width they are drawn in.
    const float wrap = float(width - 32 - 118);
    const Font plain(12.0f, false);
    const Font mono = Font::monospaced(11.0f);
    int y = 0;
    for (const ImportFailure& f : *failures_) {
        ImportCard card;
        card.title = fileNameOf(f.path);
        const auto add = [&](const char* label, const std::string& value, std::uint32_t colour, bool monospace) {
            addCardRow(card, tr(label), value, Colour(colour), monospace, monospace ? mono : plain, wrap);
        };
        add("Problem", f.problem, 0xffffb4a8, false);
        add("Folder", folderOf(f.path), 0xffc8c8c8, false);
        // No size is shown for a missing file, because a plain 0 would read as "0 B" and not be
        // dropped as an empty value.
        if (f.kind != ImportFailure::missing)
            add("Size", fileSizeText(f.size), 0xffc8c8c8, false);
        // An empty type is spelled out as "unknown" only when the type is the reason for the
        // failure; otherwise the row is left out.
        add("Detected type",
            f.detectedType.empty() && f.kind == ImportFailure::unsupportedType ? tr("unknown") : f.detectedType,
            0xffc8c8c8, false);
        add("Video codec", f.videoCodec, 0xffc8c8c8, false);
        add("Audio codec", f.audioCodec, 0xffc8c8c8, false);
        add("Decoder message", f.decoderMessage, 0xff8a8a8a, true);
        add("What to do", f.advice, 0xffb8e6c4, false);
        // Three one-line rows give 48 + 3 * 24 = 120, so the card is 128 high and the next starts
        // 138 further down, a gap of 10.
        int inner = cardChrome;
        for (const CardRow& row : card.rows)
            inner += lineHeight * int(row.lines.size()) + rowGap;
        card.y = y;
        card.height = inner + 8;
        y += inner + 18;
        cards_.push_back(std::move(card));
    }
    // The last card's gap is taken off again. Any card adds at least 66 to y, so the small case
    // means there are no cards, and the height is then 1.
    setSize(width, y < 12 ? 1 : y - cardGap);
}

void Cards::paint(Graphics& g)
{
    const float w = float(getWidth());
    const Font plain(12.0f, false);
    const Font mono = Font::monospaced(11.0f);
    const Rectangle<int> clip = g.getInternalContext().getClipBounds();
    for (const ImportCard& card : cards_) {
        // Cards scrolled out of the viewport cost nothing.
        if (card.y >= clip.y + clip.height || card.y + card.height <= clip.y)
            continue;
        const float y = float(card.y);
        g.setColour(Colour(0xff26282du));
        g.fillRoundedRectangle(box(0, y, w, float(card.height)), 7.0f);
        g.setColour(Colour(0xff3a3c42u));
        g.drawRoundedRectangle(box(0.5f, y + 0.5f, w - 1, float(card.height) - 1), 7.0f, 1.0f);
        g.setColour(Colour(0xfff0f0f0u));
        g.setFont(Font(13.5f, true));
        g.drawText(card.title, box(16, y + 12, w - 32, 22), leftMiddle, true);
        // From here t advances by lineHeight per line and rowGap per row, exactly as layoutCards
        // counts them; otherwise text would run out of its card.
        float t = y + 44;
        for (const CardRow& row : card.rows) {
            g.setColour(Colour(0xff8a8a8au));
            g.setFont(Font(11.5f, false));
            g.drawText(row.label, box(16, t, 110, lineHeight), leftMiddle, true);
            g.setColour(row.colour);
            g.setFont(row.monospace ? mono : plain);
            for (const std::string& line : row.lines) {
                g.drawText(line, box(134, t, w - 150, lineHeight), leftMiddle, true);
                t += lineHeight;
            }
            t += rowGap;
        }
    }
}

// ---------------------------------------------------------------------------------------------------------

ImportErrorView::ImportErrorView(std::vector<ImportFailure> list)
    : failures(std::move(list)),
      viewport(std::string()),
      cards(std::make_unique<Cards>(failures)),
      copyButton(std::make_unique<FlatButton>(tr("Copy Details"), std::function<void()> {}, false)),
      showButton(std::make_unique<FlatButton>(tr("Show in Folder"), std::function<void()> {}, false)),
      okButton(std::make_unique<FlatButton>(tr("OK"), std::function<void()> {}, true))
{
    setOpaque(true);
    // The cards component stays owned by the unique_ptr; the viewport only shows it.
    viewport.setViewedComponent(cards.get(), false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);
    copyButton->onClick = [this] { copyDetails(); };
    showButton->onClick = [this] { showInFolder(); };
    okButton->onClick = [this] { closeParentDialog(this, dialogApplied); };
    addAndMakeVisible(*copyButton);
    addAndMakeVisible(*showButton);
    addAndMakeVisible(*okButton);
    // The final height depends on the wrapped cards, so a provisional size comes first. The cards
    // are then laid out at 628 px, the width resized() also gives them, and measured: cards of 300
    // px make the view 490 high, while cards of 700 px stop at 640 and scroll.
    setSize(viewWidth, 420);
    cards->layoutCards(getWidth() - 52);
    setSize(viewWidth, std::min(maximumHeight, std::max(minimumHeight, cards->getHeight() + 190)));
}

// Members are destroyed in reverse order, so cards goes before viewport; detaching it first keeps
// the viewport from pointing at a destroyed component.
ImportErrorView::~ImportErrorView() { viewport.setViewedComponent(nullptr, false); }

void ImportErrorView::resized()
{
    const int w = getWidth(), h = getHeight();
    // Leaves 70 px above for the heading and 104 px below for the list of importable formats and
    // the buttons.
    viewport.setBounds({20, 70, w - 40, h - 174});
    cards->layoutCards(viewport.getWidth() - 12);
    const int strip = std::min(h, 52);
    const int height = std::max(0, strip - 24);
    const int y = h - strip + (strip - height) / 2;
    int right = 20 + std::max(0, w - 40);
    int rest = std::max(0, w - 40);
    // Hands out widths from the right edge. At 680 px wide, OK gets 560 to 660, Show in Folder 412
    // to 552 and Copy Details 274 to 404. When space runs out the width shrinks to what is left,
    // down to 0, so the leftmost button suffers first.
    const auto take = [&](int wanted) {
        const int width = std::min(rest, wanted);
        right -= width;
        rest -= width;
        return Rectangle<int> {right, y, width, height};
    };
    okButton->setBounds(take(100));
    // The returned rectangle is dropped on purpose: the call only reserves the gap between two
    // buttons.
    take(8);
    showButton->setBounds(take(140));
    take(8);
    copyButton->setBounds(take(130));
}

void ImportErrorView::paint(Graphics& g)
{
    const float w = float(getWidth()), h = float(getHeight());
    g.fillAll(Colour(0xff1e1e1eu));
    g.setColour(Colour(0xffe8b43au));
    pelorin::Path sign;
    sign.addTriangle({37, 20}, {53, 49}, {21, 49});
    g.fillPath(sign);
    g.setColour(Colour(0xff1c1c1cu));
    g.fillRect(box(35.5f, 31, 3, 10));
    g.fillEllipse(box(35.2f, 43, 3.6f, 3.6f));

    g.setColour(Colour(0xfff0f0f0u));
    g.setFont(Font(15.0f, true));
    g.drawText(failures.size() == 1 ? tr("This file could not be imported")
                                    : trFormat("{} files could not be imported", failures.size()),
               box(66, 14, w - 100, 22), leftMiddle, true);
    g.setColour(Colour(0xff8a8a8au));
    g.setFont(Font(11.5f, false));
    g.drawText(tr("Nothing in the project was changed. The details below say what each file is and what you can do."),
               box(66, 36, w - 100, 18), leftMiddle, true);

    g.setColour(Colour(0xff7fb6ffu));
    g.setFont(Font(11.0f, true));
    // These lines are placed from the bottom edge, inside the 104 px that resized() keeps free
    // below the viewport.
    g.drawText(tr("Lirvo can import"), box(20, h - 96, 300, 16), leftMiddle, false);
    g.setColour(Colour(0xff8a8a8au));
    g.setFont(Font(11.0f, false));
    g.drawText(importableKindsLine("Video", {"mp4", "mov", "m4v", "avi", "mkv", "mts", "webm"}) + "   \u00b7   "
                   + importableKindsLine("Pictures", {"png", "jpg", "jpeg", "bmp", "gif"}),
               box(20, h - 80, w - 40, 16), leftMiddle, true);
    g.drawText(importableKindsLine("Audio", {"wav", "aif", "aiff", "flac", "ogg", "mp3", "m4a", "aac", "caf"}),
               box(20, h - 64, w - 40, 16), leftMiddle, true);
    if (!status.empty()) {
        g.setColour(Colour(0xff7fe0a0u));
        g.drawText(status, box(20, h - 40, 160, 28), leftMiddle, false);
    }
}

void ImportErrorView::copyDetails()
{
    pelorin::native::copyTextToClipboard(importFailureDetails(failures));
    status = tr("Copied");
    repaint();
    // The dialog may be closed before the delay is over, so the callback holds a SafePointer
    // instead of this and touches the view only if it is still there.
    Component::SafePointer self(this);
    pelorin::Timer::callAfterDelay(1500, [self] {
        if (auto* view = dynamic_cast<ImportErrorView*>(self.getComponent())) {
            view->status.clear();
            view->repaint();
        }
    });
}

void ImportErrorView::showInFolder()
{
    if (failures.empty())
        return;
    // A missing file cannot be pointed out in its folder, so the first one that is not missing is
    // revealed; if all are missing, the folder of the first one is used.
    for (const ImportFailure& f : failures)
        if (f.kind != ImportFailure::missing) {
            pelorin::File(f.path).reveal();
            return;
        }
    pelorin::File(folderOf(failures.front().path)).reveal();
}

void showImportErrors(pelorin::Component* parent, const std::vector<ImportFailure>& failures)
{
    if (failures.empty())
        return;
    // The view takes its own copy of the list, so the caller's may go away while the dialog is
    // still open.
    std::unique_ptr<pelorin::Component> view = std::make_unique<ImportErrorView>(failures);
    launchDialog(view, tr("Import"), parent);
}

} // namespace lirvo
