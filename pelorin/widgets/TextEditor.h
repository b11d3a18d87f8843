#pragma once

#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/TooltipClient.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pelorin {

// Appends one code point as UTF-8 by the plain bit rules, without checking for surrogates or range.
void appendUtf8(std::string& out, std::uint32_t codePoint);

// The framework's editable text field: single-line by default, multi-line with word wrap on request,
// optionally masked, with the keyboard, mouse, clipboard, and its own undo and redo. Positions are code
// point indices. A callback may delete the editor: after invoking one it touches none of its members.
class TextEditor : public Component, public SettableTooltipClient {
public:
    struct ColourIds {
        static constexpr int background = 0x1000200;
        static constexpr int text = 0x1000201;
        static constexpr int highlight = 0x1000202;
        static constexpr int caret = 0x1000204;
        static constexpr int outline = 0x1000205;
        static constexpr int focusedOutline = 0x1000206;
    };

    // One laid-out line. xPositions has one entry per character plus the line's width, taken from the
    // very glyph run that paints the line, so caret and selection sit on the drawn glyphs.
    struct Line {
        int start = 0;
        int end = 0;
        float y = 0;
        std::size_t byteStart = 0;
        std::size_t byteEnd = 0;
        std::vector<float> xPositions {0.0f};
        // The slice of its paragraph's glyph run that paints the line, and the run's x at the line start.
        std::size_t paragraph = 0, firstGlyph = 0, endGlyph = 0;
        float runX = 0;
    };

    struct UndoState {
        std::string text;
        int caret = 0;
    };

    // At most this many steps can be undone.
    static constexpr std::size_t maxUndoSteps = 200;
    static constexpr int textEditorRole = 8;

    explicit TextEditor(const std::string& name = {}, std::uint32_t passwordCharacter = 0);
    ~TextEditor() override;

    std::function<void()> onTextChanged, onReturnPressed, onEscapePressed, onFocusLost;

    // Text and selection.
    void setText(const std::string& newText, bool notify = true);
    const std::string& getText() const { return text_; }
    std::string getDisplayText() const;
    std::string getSelectedText() const;
    void insertTextAtCaret(const std::string& newText, bool asTyping = false);
    void moveCaretTo(int position, bool extendSelection);
    void setSelection(int anchor, int caret);
    void selectAll();
    void copy();
    void cut();
    void paste();
    bool undo();
    bool redo();
    int findWordStart(int position) const;
    int findWordEnd(int position) const;

    int getTotalNumChars() const { return length_; }
    int getCaretPosition() const { return caret_; }
    int getSelectionAnchor() const { return selectionAnchor_; }
    int getSelectionEnd() const { return selectionEnd_; }
    std::size_t getNumUndoSteps() const { return undoStack_.size(); }
    std::size_t getNumRedoSteps() const { return redoStack_.size(); }
    bool isTypingGroupOpen() const { return typingGroupOpen_; }

    // Settings.
    void setMultiLine(bool shouldBeMultiLine, bool shouldWordWrap = true);
    bool isMultiLine() const { return multiLine_; }
    void setReturnKeyStartsNewLine(bool b) { returnKeyStartsNewLine_ = b; repaint(); }
    void setTabKeyUsedAsCharacter(bool b) { tabKeyUsedAsCharacter_ = b; repaint(); }
    void setReadOnly(bool b) { readOnly_ = b; repaint(); }
    bool isReadOnly() const { return readOnly_; }
    void setCaretVisible(bool b) { caretVisible_ = b; repaint(); }
    void setSelectAllOnFocus(bool b) { selectAllOnFocus_ = b; repaint(); }
    void setPasswordCharacter(std::uint32_t c);
    std::uint32_t getPasswordCharacter() const { return passwordCharacter_; }
    void setFont(const Font& f);
    const Font& getFont() const { return font_; }
    void setBorder(int top, int left, int bottom, int right);
    void setIndents(int left, int top);
    int getLeftIndent() const { return leftIndent_; }
    int getTopIndent() const { return topIndent_; }
    // Top, left, bottom, right.
    std::array<int, 4> getBorder() const { return {borderTop_, borderLeft_, borderBottom_, borderRight_}; }
    void setTextToShowWhenEmpty(const std::string& placeholder, Colour colour);
    const std::string& getTextToShowWhenEmpty() const { return placeholderText_; }

    // Layout and geometry.
    void updateLayout();
    const std::vector<Line>& getLines() { updateLayout(); return lines_; }
    // The glyphs that paint a line, placed from x = 0 of their paragraph's run (subtract runX).
    const GlyphLayout& getRunOf(const Line& line) const { return paragraphRuns_[line.paragraph]; }
    int positionAt(float x, float y);
    Rectangle<float> getCaretRectangle();
    void scrollToCaret();
    void moveCaretByLines(bool extendSelection, int delta);
    float getScrollX() const { return scrollX_; }
    float getScrollY() const { return scrollY_; }
    Rectangle<float> getTextArea() const;

    // Component.
    void mouseDown(const MouseEvent& e) override;
    void mouseDrag(const MouseEvent& e) override;
    void mouseDoubleClick(const MouseEvent& e) override;
    void mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel) override;
    void paint(Graphics& g) override;
    void paintOverChildren(Graphics& g) override;
    void resized() override;
    void enablementChanged() override { repaint(); }
    void colourChanged() override { repaint(); }
    bool keyPressed(const KeyPress& key) override;
    bool textInput(const std::string& utf8) override;
    void focusGained(int cause) override;
    void focusLost(int cause) override;
    std::unique_ptr<AccessibilityHandler> createAccessibilityHandler() override;

private:
    bool canEdit() const { return !readOnly_ && isEnabled(); }
    void notifyTextChanged();
    void pushUndoState(bool asTyping);
    void restore(std::vector<UndoState>& from, std::vector<UndoState>& to, bool trim);
    void moveTo(int position, bool shift);
    void invalidateLayout() { layoutValid_ = false; }
    std::size_t byteOffsetOf(int position) const;
    std::size_t caretLineIndex(int position) const;
    float xOfPosition(const Line& line, int position) const;
    float lineHeight() const { return font_.getHeight(); }
    float singleLineOffset() const;
    Point<float> hitPoint(const MouseEvent& e) const;
    Line& addLine(int start, std::size_t byteStart, std::size_t byteEnd, float y);
    static std::size_t nearestIndex(const std::vector<float>& xs, float x);

    std::string text_;
    int length_ = 0;
    int caret_ = 0, selectionAnchor_ = 0, selectionEnd_ = 0;
    bool multiLine_ = false, wordWrap_ = true, returnKeyStartsNewLine_ = false, tabKeyUsedAsCharacter_ = false;
    bool readOnly_ = false, caretVisible_ = true, selectAllOnFocus_ = false;
    std::uint32_t passwordCharacter_ = 0;
    Font font_;
    int borderTop_ = 1, borderLeft_ = 1, borderBottom_ = 1, borderRight_ = 1;
    int leftIndent_ = 4, topIndent_ = 3;
    std::string placeholderText_;
    Colour placeholderColour_ {0x00000000};
    std::vector<Line> lines_;
    std::vector<GlyphLayout> paragraphRuns_;
    bool layoutValid_ = false;
    float scrollX_ = 0, scrollY_ = 0;
    float desiredCaretX_ = -1;
    std::vector<UndoState> undoStack_, redoStack_;
    bool typingGroupOpen_ = false;
    bool wordDragMode_ = false;
    int wordDragStart_ = 0, wordDragEnd_ = 0;
};

} // namespace pelorin
