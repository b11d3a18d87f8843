#pragma once

#include "ai/assistant/AiAgent.h"
#include "ui/widgets/FlatButton.h"

#include "pelorin/core/Timer.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/Viewport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lirvo {

class Editor;

// The assistant's chat: a request box, the transcript of what the turn reports, and a header with the
// provider, a busy marker, the model, the text size, New and Settings.
class AiPanel : public pelorin::Component, private pelorin::Timer {
public:
    struct Entry {
        enum Kind : int { User = 0, Assistant = 1, Tool = 2, Notice = 3, Error = 4 };
        Kind kind = Assistant;
        std::string text;
        std::string detail; // a tool's argument summary, or its error once it failed
        bool ok = true;
        pelorin::Image image;
        std::string id; // pairs a tool's end with its start

        static Entry of(Kind kind, std::string text, std::string detail = {})
        {
            Entry entry;
            entry.kind = kind;
            entry.text = std::move(text);
            entry.detail = std::move(detail);
            return entry;
        }
    };

    // The scrolled view of the entries: laid out by the panel at every change, painted from its blocks.
    class Transcript : public pelorin::Component {
    public:
        struct Block {
            int y = 0;
            int height = 0;
            std::vector<std::string> lines;
        };
        explicit Transcript(AiPanel& owner);
        // Rebuilds the blocks for `width`; the height the content needs.
        int layout(int width);
        void paint(pelorin::Graphics& g) override;
        const std::vector<Block>& blocks() const { return blocks_; }

    private:
        // An entry's wrapped lines, kept while what they depend on stays the same: a streamed reply
        // re-wraps only its own entry.
        struct Wrapped {
            Entry::Kind kind = Entry::Assistant;
            std::string text, detail;
            bool ok = true;
            int wrapWidth = 0;
            float fontHeight = 0;
            std::size_t lastLineStart = std::string::npos; // where the last line begins in the wrapped text
        };
        AiPanel& owner_;
        std::vector<Block> blocks_;
        std::vector<Wrapped> wrapped_;
    };

    explicit AiPanel(Editor& editor);
    ~AiPanel() override;

    void submit(const std::string& text);
    void onEvent(const AiEvent& event);
    void newConversation();
    void refreshModelBox();
    void openSettings();
    void setFontSize(float size);
    std::string headerText() const;

    // Opens the AI settings window; `saved` runs once it has saved and closed. The window itself unless a
    // test puts something else here.
    std::function<void(std::function<void()> saved)> showSettings;
    // Writes the preferences file at once, so a new text size outlives a crash. Set by the workspace.
    std::function<void()> savePreferences;

    const std::vector<Entry>& getEntries() const { return entries; }
    float fontSize() const;

    void paint(pelorin::Graphics& g) override;
    void resized() override;
    void mouseUp(const pelorin::MouseEvent& e) override;

    // Tests reach the controls through these.
    pelorin::TextEditor& inputBox() { return input; }
    FlatButton& sendButton() { return send; }
    FlatButton& newButton() { return newChat; }
    FlatButton& settingsButton() { return settings; }
    FlatButton& smallerButton() { return smaller; }
    FlatButton& largerButton() { return larger; }
    pelorin::ComboBox& modelBox() { return models; }
    pelorin::Viewport& transcriptViewport() { return viewport; }
    Transcript& transcriptView() { return *transcript; }
    bool timerRunning() const { return isTimerRunning(); }
    void tickForTesting() { timerCallback(); }
    std::vector<Entry>& entriesForTesting() { return entries; }

private:
    void timerCallback() override;
    void refreshLabel();
    int relayout();
    void relayoutAndFollow();
    void modelChosen();

    Editor& editor;
    AiAgent agent;
    std::vector<Entry> entries;
    pelorin::Viewport viewport;
    std::unique_ptr<Transcript> transcript;
    pelorin::TextEditor input;
    FlatButton send, newChat, settings, smaller, larger;
    pelorin::ComboBox models;
    int phase = 0;
    // The header's height and where its text ends: one row when the text and the model box fit beside the
    // buttons at their measured widths, else the model box on a second row of its own.
    int headerHeight_ = 36, headerTextRight_ = 0;
};

// Wraps `text` into lines at most `width` wide in `font`: paragraphs at line feeds, words at single
// spaces, a word too wide split before a UTF-8 lead byte.
std::vector<std::string> wrapTranscriptText(const std::string& text, const pelorin::Font& font, float width);

} // namespace lirvo
