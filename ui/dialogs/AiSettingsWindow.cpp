/*
 * Fills a set of form controls from the settings file, lets the user edit them on two tabs, and
 * writes everything back on "Save". Edits live in the controls plus `activeProvider` and `modes`;
 * currentSettings and currentGenerationSettings turn them back into settings by overlaying them on
 * the copies loaded at the start. A click changes the tab, provider or mode and reruns
 * updateLayout, which places the controls and records the labels and hit areas that paint and
 * mouseDown then use. So updateLayout has to run after a change to any of those three before the
 * next paint or click.
 */
#include "ui/dialogs/AiSettingsWindow.h"

#include "ai/assistant/CliSession.h"
#include "ai/settings/SettingsFile.h"
#include "model/io/Translate.h"
#include "pelorin/core/SystemInfo.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Justification.h"
#include "pelorin/gui/MouseEvent.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/ModelPickers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace lirvo {

namespace {

using RectF = pelorin::Rectangle<float>;
using pelorin::Colour;

// The order must follow the numeric values of the enum: rows, modes and cards are reached both by
// position in this list and through indexOf, and the two have to agree.
constexpr std::array<AiProvider, 3> kProviders {AiProvider::Claude, AiProvider::Codex, AiProvider::Gemini};
// Parallel to kProviders. Used for the cards and for the connection heading, without translation.
constexpr std::array<const char*, 3> kCardNames {"Claude", "Codex (OpenAI)", "Gemini"};

// Clamps before the cast so that an out-of-range provider still gives a valid index into the
// three-element arrays: a value of 7 gives 2, and -1 gives 0.
std::size_t indexOf(AiProvider p) { return static_cast<std::size_t>(std::clamp(static_cast<int>(p), 0, 2)); }

// Tests only that the variable is set. The answer picks the wording of a placeholder and never
// becomes part of the settings.
bool environmentHas(const char* name) { return pelorin::SystemInfo::environmentVariable(name).has_value(); }

// The form in which fillModelBox takes the mode: 1 for a local session, 0 for anything else.
int modeNumber(AiProviderMode mode) { return mode == AiProviderMode::LocalSession ? 1 : 0; }

} // namespace

// With a previous value of 50 and a highest of 1000, " 25 clips" gives 25, "5000" gives 1000, "-5"
// gives 0, and both "" and "99999999999" give 50. Text after the digits is ignored.
std::int32_t readLimit(const std::string& text, std::int32_t previous, std::int32_t highest)
{
    // from_chars does not skip leading white space, so blanks are passed over here; the range from
    // tab to carriage return also covers line feed, vertical tab and form feed.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    // from_chars takes a minus sign but not a plus.
    if (first != last && *first == '+' && first + 1 != last && *(first + 1) != '-')
        ++first;
    // from_chars leaves the value alone when it fails, so without the fallback below an empty
    // field would read as 0 instead of the previous limit. "+-5" also falls back, because its plus
    // is not skipped.
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first)
        value = previous;
    // The clamp covers the fallback too, so a previous value outside the range is pulled in as
    // well.
    return std::clamp(value, std::int32_t(0), highest);
}

// Loads both halves of the settings, fills the controls and sets the size last. Controls are added
// hidden, apart from the two buttons; updateLayout shows those that the current tab needs.
AiSettingsWindow::AiSettingsWindow(std::function<void()> saved, int initialTab)
    : onSaved(std::move(saved)), saveButton(tr("Save"), nullptr, true), cancelButton(tr("Cancel"), nullptr)
{
    // Assistant and generation settings share one file, and save writes both back to it. The
    // loaded copies are kept as the base for whatever has no control here.
    const pelorin::File file = aiSettingsFile();
    loadedSettings = loadAiSettings(file);
    loadedGeneration = gen::loadSettings(file);
    activeProvider = loadedSettings.provider;
    for (const AiProvider p : kProviders) {
        const std::size_t i = indexOf(p);
        // The mode has no control of its own, so `modes` holds the edited value for each provider
        // and the loaded settings stay as they were.
        modes[i] = loadedSettings.of(p).mode;
        ProviderRow& row = rows[i];
        const AiProviderSettings& loaded = loadedSettings.of(p);
        styleTextField(row.keyField);
        row.keyField.setPasswordCharacter(0x2022);
        row.keyField.setText(loaded.apiKey, false);
        // The placeholder shows only while the field is empty. It names the variable in use, or
        // the one that could be set instead of typing a key.
        const char* variable = apiKeyVariable(p);
        row.keyField.setTextToShowWhenEmpty(environmentHas(variable) ? trFormat("using ${}", variable)
                                                                      : trFormat("key or ${}", variable),
                                            Colour(0xff8a8a8a));
        styleTextField(row.commandField);
        row.commandField.setText(loaded.cliPath, false);
        // The search runs on a copy with the path cleared, so the placeholder shows what is found
        // when the field is left empty, not the path already typed into it.
        AiSettings searched = loadedSettings;
        searched.of(p).cliPath.clear();
        const std::string found = findAgentCommand(searched, p);
        row.commandField.setTextToShowWhenEmpty(found.empty() ? trFormat("{} not found (enter its path)", aiProviderId(p)) : found,
                                                Colour(0xff8a8a8a));
        styleTextField(row.extraArgsField);
        row.extraArgsField.setText(loaded.extraArgs, false);
        row.extraArgsField.setTextToShowWhenEmpty(tr("optional"), Colour(0xff8a8a8a));
        fillModelBox(row.modelBox, p, modeNumber(modes[i]), loaded.model);
        // The first callback supplies the settings for fetching the model list, the second
        // receives the error text, which is empty when there is nothing to report.
        attachModelRefresh(
            row.modelBox, p,
            [this, p] {
                // Reads the controls rather than the loaded settings, so a key that was just typed
                // counts before it is saved. Only the copy is put in API key mode; the mode chosen
                // in the window does not change.
                AiSettings s = currentSettings();
                s.of(p).mode = AiProviderMode::ApiKey;
                return s;
            },
            [](const std::string& error) {
                // The message has no parent and the callback captures nothing, so it holds no
                // pointer to this window.
                if (!error.empty())
                    showMessage(nullptr, tr("Models"), trFormat("Could not get the model list: {}", error));
            });
        addChildComponent(row.modelBox);
        // The cards show whether a key or command is present, so each edit repaints them to keep
        // the status in step with the typing.
        row.keyField.onTextChanged = [this] { repaint(); };
        row.commandField.onTextChanged = [this] { repaint(); };
    }
    styleTextField(notesField);
    notesField.setText(loadedSettings.instructions, false);
    notesField.setTextToShowWhenEmpty(tr("e.g. Reply in English; use the Inter font for titles"), Colour(0xff8a8a8a));

    styleTextField(elevenKeyField);
    elevenKeyField.setPasswordCharacter(0x2022);
    elevenKeyField.setText(loadedGeneration.elevenKey, false);
    elevenKeyField.setTextToShowWhenEmpty(environmentHas("ELEVENLABS_API_KEY") ? tr("using $ELEVENLABS_API_KEY")
                                                                                : tr("key or $ELEVENLABS_API_KEY"),
                                          Colour(0xff8a8a8a));
    elevenKeyField.onTextChanged = [this] { repaint(); };
    styleTextField(voiceField);
    voiceField.setText(loadedGeneration.voiceId, false);
    voiceField.setTextToShowWhenEmpty(tr("empty: the assistant lists the voices and picks one"), Colour(0xff8a8a8a));
    styleTextField(speechModelField);
    speechModelField.setText(loadedGeneration.speechModel, false);
    styleTextField(languageField);
    languageField.setText(loadedGeneration.language, false);
    styleTextField(maxImagesField);
    maxImagesField.setText(std::to_string(loadedGeneration.maxImages), false);
    styleTextField(maxVideosField);
    maxVideosField.setText(std::to_string(loadedGeneration.maxVideos), false);
    styleTextField(maxSpeechCharactersField);
    maxSpeechCharactersField.setText(std::to_string(loadedGeneration.maxSpeechCharacters), false);

    // The item ids carry the meaning: 2 is Gemini and 1 is OpenAI, both here and where
    // updateLayout and currentGenerationSettings read the box back.
    serviceBox.addItem("OpenAI", 1);
    serviceBox.addItem("Google Gemini", 2);
    serviceBox.setSelectedId(loadedGeneration.imageProvider == gen::ImageProvider::Gemini ? 2 : 1, pelorin::dontSendNotification);
    // The note under the box names the service and its key status, and that text is built in
    // updateLayout, so a repaint alone would leave it stale.
    serviceBox.onChange = [this] { updateLayout(); };
    addChildComponent(serviceBox);

    saveButton.onClick = [this] { runSave(); };
    cancelButton.onClick = [this] { closeParentDialog(this, dialogCancelled); };
    addAndMakeVisible(saveButton);
    addAndMakeVisible(cancelButton);
    // Holds because paint starts by filling the whole area with a solid colour.
    setOpaque(true);
    // Any positive value selects the generation tab. This comes before setSize so that the layout
    // made by resized is already for the right tab.
    if (initialTab > 0)
        tab = 1;
    setSize(680, 600);
}

// Gives a field the shared look and adds it hidden. Every text field of the window goes through
// here, which is also how each one gets its Escape handler.
void AiSettingsWindow::styleTextField(pelorin::TextEditor& field)
{
    field.setFont(pelorin::Font(13.0f, false));
    field.setColour(pelorin::TextEditor::ColourIds::background, Colour(0xff151515));
    field.setColour(pelorin::TextEditor::ColourIds::text, Colour(0xfff0f0f0));
    // A field always holds the focus here, and none has a use for Escape: it closes the window unsaved.
    field.onEscapePressed = [this] { closeParentDialog(this, 0); };
    addChildComponent(field);
}

// Starts from the loaded settings so that values without a control survive a save. All three
// providers are read, not just the active one, so edits made before switching to another card are
// kept.
AiSettings AiSettingsWindow::currentSettings() const
{
    AiSettings s = loadedSettings;
    s.provider = activeProvider;
    for (const AiProvider p : kProviders) {
        const std::size_t i = indexOf(p);
        AiProviderSettings& entry = s.of(p);
        entry.mode = modes[i];
        entry.apiKey = rows[i].keyField.getText();
        entry.model = modelFromBox(rows[i].modelBox);
        entry.cliPath = rows[i].commandField.getText();
        entry.extraArgs = rows[i].extraArgsField.getText();
    }
    s.instructions = notesField.getText();
    return s;
}

// An empty speech model or language keeps the loaded value, while an empty key or voice id is
// stored as empty. Values without a control, such as the video model, come through from the loaded
// copy.
gen::Settings AiSettingsWindow::currentGenerationSettings() const
{
    gen::Settings s = loadedGeneration;
    s.elevenKey = elevenKeyField.getText();
    s.voiceId = voiceField.getText();
    if (!speechModelField.getText().empty())
        s.speechModel = speechModelField.getText();
    if (!languageField.getText().empty())
        s.language = languageField.getText();
    s.imageProvider = serviceBox.getSelectedId() == 2 ? gen::ImageProvider::Gemini : gen::ImageProvider::OpenAI;
    // An unreadable limit falls back to the loaded one, and the last argument is the highest value
    // accepted: "1500" images becomes 1000.
    s.maxImages = readLimit(maxImagesField.getText(), loadedGeneration.maxImages, 1000);
    s.maxVideos = readLimit(maxVideosField.getText(), loadedGeneration.maxVideos, 200);
    s.maxSpeechCharacters = readLimit(maxSpeechCharactersField.getText(), loadedGeneration.maxSpeechCharacters, 2000000);
    return s;
}

// Writes the assistant settings first and the generation settings second, into the same file.
// Returns true only when both writes succeed; a failure of the first skips the second.
bool AiSettingsWindow::save()
{
    const pelorin::File file = aiSettingsFile();
    if (!saveAiSettings(currentSettings(), file))
        return false;
    return gen::saveSettings(currentGenerationSettings(), file);
}

void AiSettingsWindow::runSave()
{
    if (save()) {
        // Closing the dialog can destroy this window and `onSaved` with it, so the callback is
        // copied to the stack first and no member is touched after the close.
        const std::function<void()> saved = onSaved;
        closeParentDialog(this, dialogApplied);
        if (saved)
            saved();
        return;
    }
    // On failure the window stays open with the edits still in its controls, so the user can try
    // again.
    showMessage(this, tr("AI Settings"), trFormat("Could not save the settings: {}", aiSettingsFile().getPath()));
}

std::string AiSettingsWindow::keyStatusText(const AiSettings& settings, AiProvider provider)
{
    return apiKeyFor(settings, provider).empty() ? tr("key missing") : tr("key set");
}

// Judges the state as edited, not as saved, and does its own search for the command. paint calls
// statusFor directly instead, because it has already searched for all three.
AiSettingsWindow::ProviderStatus AiSettingsWindow::providerStatus(AiProvider provider) const
{
    const AiSettings s = currentSettings();
    return statusFor(s, provider, findAgentCommand(s, provider));
}

AiSettingsWindow::ProviderStatus AiSettingsWindow::statusFor(const AiSettings& s, AiProvider provider,
                                                             const std::string& agent) const
{
    // A local session needs only the command and an API connection only the key; the one that is
    // not in use does not affect the status.
    if (modes[indexOf(provider)] == AiProviderMode::LocalSession) {
        if (!agent.empty())
            return {true, tr("Local session ready")};
        return {false, trFormat("{} command not found", aiProviderId(provider))};
    }
    if (!apiKeyFor(s, provider).empty())
        return {true, tr("API key set")};
    return {false, tr("API key missing")};
}

void AiSettingsWindow::setConnectionMode(AiProviderMode mode)
{
    const std::size_t i = indexOf(activeProvider);
    modes[i] = mode;
    // The chosen model is read before the box is refilled for the new mode and passed back in, so
    // that switching modes does not drop the choice.
    const std::string model = modelFromBox(rows[i].modelBox);
    fillModelBox(rows[i].modelBox, activeProvider, modeNumber(mode), model);
    updateLayout();
}

// Rebuilds the layout from scratch: hides all fields, then walks down the page with `y`, placing
// what the current tab, provider and mode call for. It also refreshes the hit areas used by
// mouseDown.
void AiSettingsWindow::updateLayout()
{
    const int W = getWidth(), H = getHeight();
    const auto Wf = static_cast<float>(W);
    // The labels are recreated on each run; without the clear, those of earlier layouts would pile
    // up and be painted over one another.
    textItems.clear();
    for (ProviderRow& row : rows)
        for (pelorin::Component* c : {static_cast<pelorin::Component*>(&row.keyField), static_cast<pelorin::Component*>(&row.commandField),
                                      static_cast<pelorin::Component*>(&row.extraArgsField), static_cast<pelorin::Component*>(&row.modelBox)})
            c->setVisible(false);
    // Everything is hidden first and `row` shows only what it places. Otherwise the fields of the
    // previous tab or provider would stay on screen.
    for (pelorin::Component* c : {static_cast<pelorin::Component*>(&notesField), static_cast<pelorin::Component*>(&elevenKeyField),
                                  static_cast<pelorin::Component*>(&voiceField), static_cast<pelorin::Component*>(&speechModelField),
                                  static_cast<pelorin::Component*>(&languageField), static_cast<pelorin::Component*>(&maxImagesField),
                                  static_cast<pelorin::Component*>(&maxVideosField),
                                  static_cast<pelorin::Component*>(&maxSpeechCharactersField), static_cast<pelorin::Component*>(&serviceBox)})
        c->setVisible(false);

    const pelorin::Font tabFont(12.5f, true);
    const float w0 = tabFont.getStringWidth(tr("Assistant")), w1 = tabFont.getStringWidth(tr("Content Generation"));
    // Each tab is as wide as its translated bold label plus 32 of padding, with a gap of 8 between
    // them. paint uses the same bold font for the current tab, so its text fits.
    tabBounds[0] = RectF(20.0f, 9.0f, w0 + 32.0f, 26.0f);
    tabBounds[1] = RectF(20.0f + w0 + 32.0f + 8.0f, 9.0f, w1 + 32.0f, 26.0f);

    int y = 62;
    // The three helpers share `y` by reference, and each moves it past what it placed: 26 for a
    // heading, 36 for a row, 34 for a note. The order of the calls is therefore the order on the
    // page.
    const auto heading = [&](std::string text) {
        textItems.push_back({std::move(text), RectF(20.0f, static_cast<float>(y), Wf - 40.0f, 18.0f), 1, 0});
        y += 26;
    };
    const auto row = [&](std::string label, pelorin::Component& control) {
        textItems.push_back({std::move(label), RectF(20.0f, static_cast<float>(y), 142.0f, 28.0f), 0, 0});
        control.setBounds(170, y, W - 190, 28);
        control.setVisible(true);
        y += 36;
    };
    // A note sits 2 higher than the cursor, closer to the row it explains, and its height of 30
    // leaves room for the two lines paint allows. Indented notes line up with the controls at x
    // 170.
    const auto note = [&](std::string text, bool indented) {
        const RectF bounds = indented ? RectF(170.0f, static_cast<float>(y - 2), Wf - 190.0f, 30.0f)
                                      : RectF(20.0f, static_cast<float>(y - 2), Wf - 40.0f, 30.0f);
        textItems.push_back({std::move(text), bounds, 0, 1});
        y += 34;
    };

    if (tab == 1) {
        heading(tr("Voice-over \xC2\xB7 ElevenLabs"));
        row(tr("API Key"), elevenKeyField);
        row(tr("Voice ID"), voiceField);
        row(tr("Model"), speechModelField);
        row(tr("Language"), languageField);
        y += 10;
        heading(tr("Images"));
        row(tr("Service"), serviceBox);
        // The key status in the notes comes from the controls, so a key typed on the other tab
        // counts here before it is saved. The OpenAI service uses the key held in the Codex entry.
        const AiSettings current = currentSettings();
        const bool gemini = serviceBox.getSelectedId() == 2;
        note(trFormat("Uses the {} API key from the Assistant tab ({}).", gemini ? "Gemini" : "OpenAI",
                      keyStatusText(current, gemini ? AiProvider::Gemini : AiProvider::Codex)),
             true);
        heading(tr("Video"));
        note(trFormat("Google Gemini ({}). Uses the Gemini API key from the Assistant tab ({}).", loadedGeneration.videoModel,
                      keyStatusText(current, AiProvider::Gemini)),
             false);
        heading(tr("Limits per Session"));
        // The 64 is two margins of 20 and two gaps of 12. At a width of 680 each column is 205,
        // starting at 20, 237 and 454, so the last one ends at 659.
        const int colW = (W - 64) / 3;
        const std::array<const char*, 3> labels {"Images", "Videos", "Speech characters"};
        const std::array<pelorin::TextEditor*, 3> fields {&maxImagesField, &maxVideosField, &maxSpeechCharactersField};
        const pelorin::Font labelFont(12.0f, false);
        for (int i = 0; i < 3; ++i) {
            const int x = 20 + i * (colW + 12);
            std::string label = tr(labels[static_cast<std::size_t>(i)]);
            // The label takes its measured width plus 10 and the field gets the rest of the
            // column, so a longer translation narrows the field instead of running under it.
            const float labelW = labelFont.getStringWidth(label) + 10.0f;
            textItems.push_back({std::move(label), RectF(static_cast<float>(x), static_cast<float>(y), labelW, 28.0f), 0, 0});
            const int cut = static_cast<int>(labelW);
            fields[static_cast<std::size_t>(i)]->setBounds(x + cut, y, colW - cut, 28);
            fields[static_cast<std::size_t>(i)]->setVisible(true);
        }
        y += 36;
        note(tr("Generation spends money on your accounts; when a limit is reached the assistant stops and says so."), false);
    } else {
        heading(tr("Assistant"));
        // Three cards with two gaps of 8 between margins of 20: at a width of 680 each is 208 wide
        // and they start at 20, 236 and 452.
        const float cw = ((Wf - 40.0f) - 16.0f) / 3.0f;
        for (std::size_t i = 0; i < 3; ++i)
            cardBounds[i] = RectF(20.0f + static_cast<float>(i) * (cw + 8.0f), static_cast<float>(y), cw, 62.0f);
        y += 84;
        heading(trFormat("{} Connection", kCardNames[indexOf(activeProvider)]));
        const float mw = ((Wf - 40.0f) - 8.0f) / 2.0f;
        for (std::size_t j = 0; j < 2; ++j)
            modeBounds[j] = RectF(20.0f + static_cast<float>(j) * (mw + 8.0f), static_cast<float>(y), mw, 30.0f);
        y += 44;
        ProviderRow& active = rows[indexOf(activeProvider)];
        // Only the active provider's fields are placed. The extra arguments and command belong to
        // a local session and the key to a direct connection, while the model box serves both.
        if (modes[indexOf(activeProvider)] == AiProviderMode::LocalSession) {
            row(tr("Command"), active.commandField);
            row(tr("Extra Arguments"), active.extraArgsField);
            row(tr("Model"), active.modelBox);
            note(trFormat("Uses the {} command installed on this computer with your own login; no API key is needed.",
                          aiProviderId(activeProvider)),
                 true);
        } else {
            row(tr("API Key"), active.keyField);
            row(tr("Model"), active.modelBox);
            note(tr("Lirvo calls the model's API directly with this key. Usage is billed to the key's account."), true);
        }
        y += 6;
        heading(tr("Notes for the AI"));
        notesField.setBounds(20, y, W - 40, 28);
        notesField.setVisible(true);
        y += 36;
        note(tr("Added to every request: language, style or anything the assistant should always keep in mind."), false);
    }

    // The buttons are placed from the right within a bottom band, with limits that keep sizes from
    // going negative in a tiny window. At 680 by 600, Save is at x 550 with width 110, and Cancel
    // at x 452 with width 90, leaving a gap of 8.
    const int inner = W > 40 ? W - 40 : 0;
    const int band = std::min(H, 52);
    const int bh = std::max(band - 24, 0);
    const int by = H - band + (band - bh) / 2;
    const int sw = std::min(inner, 110);
    saveButton.setBounds(20 + inner - sw, by, sw, bh);
    const int rest = inner - sw - std::min(inner - sw, 8);
    const int kw = std::min(rest, 90);
    cancelButton.setBounds(20 + rest - kw, by, kw, bh);
    repaint();
}

// Tests the areas left by the last updateLayout, tabs first because they are present on both
// pages.
void AiSettingsWindow::mouseDown(const pelorin::MouseEvent& e)
{
    const pelorin::Point<float> at(e.position.x, e.position.y);
    for (int i = 0; i < 2; ++i)
        if (tabBounds[static_cast<std::size_t>(i)].contains(at)) {
            tab = i;
            updateLayout();
            return;
        }
    // The card and mode areas keep their bounds while the other tab is shown, so without this
    // return a click there could change a provider that is not visible.
    if (tab == 1)
        return;
    for (std::size_t i = 0; i < 3; ++i)
        if (cardBounds[i].contains(at)) {
            // Only the active provider changes; what was typed for the previous one stays in its
            // own hidden fields.
            activeProvider = kProviders[i];
            updateLayout();
            return;
        }
    if (modeBounds[0].contains(at))
        setConnectionMode(AiProviderMode::LocalSession);
    else if (modeBounds[1].contains(at))
        setConnectionMode(AiProviderMode::ApiKey);
}

// Draws the tabs and recorded text items on both pages, then the cards and mode buttons on the
// assistant page only. The text fields and buttons are child components and are not drawn here.
void AiSettingsWindow::paint(pelorin::Graphics& g)
{
    g.fillAll(Colour(0xff1e1e1e));
    const std::array<std::string, 2> tabNames {tr("Assistant"), tr("Content Generation")};
    for (std::size_t i = 0; i < 2; ++i) {
        const bool current = static_cast<int>(i) == tab;
        g.setColour(Colour(current ? 0xff2f5f9e : 0xff2a2c31));
        g.fillRoundedRectangle(tabBounds[i], 5.0f);
        g.setFont(pelorin::Font(12.5f, current));
        g.setColour(Colour(current ? 0xffffffff : 0xffc8c8c8));
        g.drawText(tabNames[i], tabBounds[i], pelorin::Justification::centred, false);
    }
    g.setColour(Colour(0xff1a1b1f));
    g.fillRect(RectF(0.0f, 44.0f, static_cast<float>(getWidth()), 1.0f));

    for (const TextItem& item : textItems) {
        if (item.isHeading != 0) {
            const pelorin::Font font(11.5f, true);
            g.setFont(font);
            g.setColour(Colour(0xff7fb6ff));
            g.drawText(item.text, item.bounds, pelorin::Justification::left | pelorin::Justification::centredVertically, false);
            // A thin line runs from 10 past the heading text to the right edge, and is left out
            // when the text leaves no room. The floor puts it on a whole pixel row: a heading at y
            // 62 with height 18 gets it at 71.
            const float from = item.bounds.x + font.getStringWidth(item.text) + 10.0f;
            if (from < item.bounds.getRight()) {
                g.setColour(Colour(0x18ffffff));
                g.fillRect(RectF(from, std::floor(item.bounds.y + item.bounds.height / 2.0f), item.bounds.getRight() - from, 1.0f));
            }
        } else if (item.isNote != 0) {
            g.setFont(pelorin::Font(11.0f, false));
            g.setColour(Colour(0xff8a8a8a));
            // drawFittedText is given whole-number bounds, so the float bounds are rounded rather
            // than cut off.
            const pelorin::Rectangle<int> area(static_cast<int>(std::lround(item.bounds.x)), static_cast<int>(std::lround(item.bounds.y)),
                                               static_cast<int>(std::lround(item.bounds.width)),
                                               static_cast<int>(std::lround(item.bounds.height)));
            g.drawFittedText(item.text, area, pelorin::Justification::left | pelorin::Justification::top, 2);
        } else {
            g.setFont(pelorin::Font(12.0f, false));
            g.setColour(Colour(0xffc8c8c8));
            g.drawText(item.text, item.bounds, pelorin::Justification::left | pelorin::Justification::centredVertically, true);
        }
    }
    if (tab != 0)
        return;

    // One reading of the controls and one search of the folders serve the three cards.
    const AiSettings shown = currentSettings();
    // The result is indexed by the provider's enum value, as the lookup in the loop below does.
    const std::array<std::string, 3> agents = findAgentCommands(shown);
    for (std::size_t i = 0; i < 3; ++i) {
        const RectF card = cardBounds[i];
        const bool active = indexOf(activeProvider) == i;
        g.setColour(Colour(active ? 0xff22344c : 0xff26282d));
        g.fillRoundedRectangle(card, 7.0f);
        g.setColour(Colour(active ? 0xff2d8ceb : 0xff3a3c42));
        // The outline is inset by 0.75, half the thicker stroke of 1.5, so that it stays inside
        // the card.
        g.drawRoundedRectangle(RectF(card.x + 0.75f, card.y + 0.75f, card.width - 1.5f, card.height - 1.5f), 7.0f, active ? 1.5f : 1.0f);
        g.setColour(Colour(0xfff0f0f0));
        g.setFont(pelorin::Font(13.5f, true));
        g.drawText(kCardNames[i], RectF(card.x + 14.0f, card.y + 9.0f, card.width - 80.0f, 20.0f),
                   pelorin::Justification::left | pelorin::Justification::centredVertically, true);
        if (active) {
            const pelorin::Font badgeFont(10.0f, true);
            const std::string badge = tr("Active");
            // The badge is sized from its translated text and anchored 10 from the card's right
            // edge, so a longer word grows to the left.
            const float bw = badgeFont.getStringWidth(badge) + 14.0f;
            const RectF box(card.x + card.width - bw - 10.0f, card.y + 10.0f, bw, 18.0f);
            g.setColour(Colour(0xff2d8ceb));
            g.fillRoundedRectangle(box, 9.0f);
            g.setColour(Colour(0xffffffff));
            g.setFont(badgeFont);
            g.drawText(badge, box, pelorin::Justification::centred, false);
        }
        const ProviderStatus status = statusFor(shown, kProviders[i], agents.at(static_cast<std::size_t>(kProviders[i])));
        g.setColour(Colour(status.ok ? 0xff3ccf86 : 0xffe8b43a));
        g.fillEllipse(RectF(card.x + 14.0f, card.y + 39.0f, 7.0f, 7.0f));
        g.setColour(Colour(status.ok ? 0xffc8c8c8 : 0xffe8b43a));
        g.setFont(pelorin::Font(11.0f, false));
        g.drawText(status.text, RectF(card.x + 27.0f, card.y + 33.0f, card.width - 36.0f, 18.0f),
                   pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    }
    const AiProviderMode mode = modes[indexOf(activeProvider)];
    const std::array<std::string, 2> modeNames {tr("Local session (your own login)"), tr("API key")};
    for (std::size_t j = 0; j < 2; ++j) {
        // Button 0 stands for the local session, button 1 for the API key. In API key mode, j = 0
        // compares true with false and is not selected, while j = 1 compares false with false and
        // is.
        const bool selected = (j == 0) == (mode == AiProviderMode::LocalSession);
        g.setColour(Colour(selected ? 0xff2f5f9e : 0xff2a2c31));
        g.fillRoundedRectangle(modeBounds[j], 5.0f);
        g.setFont(pelorin::Font(12.0f, selected));
        g.setColour(Colour(selected ? 0xffffffff : 0xffc8c8c8));
        g.drawText(modeNames[j], modeBounds[j], pelorin::Justification::centred, true);
    }
}

void showAiSettingsDialog(pelorin::Component* parent, std::function<void()> onSaved)
{
    // Opens on the assistant tab. The window is held as a plain Component because that is the
    // pointer type launchDialog is given.
    std::unique_ptr<pelorin::Component> window = std::make_unique<AiSettingsWindow>(std::move(onSaved), 0);
    launchDialog(window, tr("AI Settings"), parent);
}

} // namespace lirvo
