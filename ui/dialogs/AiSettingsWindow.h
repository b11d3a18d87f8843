#pragma once

#include "ai/generation/GenerationSettings.h"
#include "ai/settings/AiSettings.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/TextEditor.h"
#include "ui/widgets/FlatButton.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lirvo {

// The assistant's providers and the generation settings, read from the AI settings file when the window
// opens and written back together by "Save"; every other way out discards the changes.
class AiSettingsWindow : public pelorin::Component {
public:
    struct ProviderRow {
        pelorin::TextEditor keyField, commandField, extraArgsField;
        pelorin::ComboBox modelBox;
    };
    struct TextItem {
        std::string text;
        pelorin::Rectangle<float> bounds;
        std::uint8_t isHeading = 0;
        std::uint8_t isNote = 0;
    };
    struct ProviderStatus {
        bool ok = false;
        std::string text;
    };

    AiSettingsWindow(std::function<void()> onSaved, int initialTab);

    AiSettings currentSettings() const;
    gen::Settings currentGenerationSettings() const;
    bool save();
    ProviderStatus providerStatus(AiProvider provider) const;
    void updateLayout();
    void setConnectionMode(AiProviderMode mode);
    static std::string keyStatusText(const AiSettings& settings, AiProvider provider);

    void mouseDown(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void resized() override { updateLayout(); }

    std::function<void()> onSaved;
    AiSettings loadedSettings;
    gen::Settings loadedGeneration;
    int tab = 0;
    AiProvider activeProvider = AiProvider::Claude;
    std::array<AiProviderMode, 3> modes {};
    std::array<ProviderRow, 3> rows;
    pelorin::TextEditor notesField, elevenKeyField, voiceField, speechModelField, languageField;
    pelorin::TextEditor maxImagesField, maxVideosField, maxSpeechCharactersField;
    pelorin::ComboBox serviceBox;
    FlatButton saveButton, cancelButton;
    std::vector<TextItem> textItems;
    std::array<pelorin::Rectangle<float>, 2> tabBounds;
    std::array<pelorin::Rectangle<float>, 3> cardBounds;
    std::array<pelorin::Rectangle<float>, 2> modeBounds;

private:
    // `agent` is the provider's agent program as findAgentCommand finds it for `current`.
    ProviderStatus statusFor(const AiSettings& current, AiProvider provider, const std::string& agent) const;
    void styleTextField(pelorin::TextEditor& field);
    void runSave();
};

// A limit typed into the window: the leading decimal integer (blanks skipped, a sign allowed), else the
// previous value when there is none or it does not fit 32 bits; then held within 0 and `highest`.
std::int32_t readLimit(const std::string& text, std::int32_t previous, std::int32_t highest);

// Opens the AI settings window as a modal dialog; `onSaved` runs once the settings are written and the
// window is gone.
void showAiSettingsDialog(pelorin::Component* parent, std::function<void()> onSaved);

} // namespace lirvo
