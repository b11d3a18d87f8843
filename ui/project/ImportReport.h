#pragma once

#include "media/ImportDiagnosis.h"
#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/Viewport.h"

#include <memory>
#include <string>
#include <vector>

// The report of files an import could not take, one card per file.
namespace lirvo {

class FlatButton;

struct CardRow {
    std::string label; // translated
    std::vector<std::string> lines; // the value, word-wrapped; at least one
    pelorin::Colour colour;
    bool monospace = false;
};

struct ImportCard {
    std::string title;
    std::vector<CardRow> rows;
    std::int32_t y = 0;
    std::int32_t height = 0;
};

// Appends a row for a non-empty value, wrapped at `wrapWidth` in `font`; words are never broken, and every
// newline ends a line, so blank lines of a decoder message stay.
void addCardRow(ImportCard& card, const std::string& label, const std::string& value, pelorin::Colour colour,
                bool monospace, const pelorin::Font& font, float wrapWidth);

// "Video: MP4, MOV, …": the candidates the media pool imports, upper-cased, after the translated name.
std::string importableKindsLine(const std::string& name, const std::vector<std::string>& candidates);

// Binary units: "1023 B", "1 KB", "1.4 MB", "1.00 GB".
std::string fileSizeText(std::uint64_t bytes);

class Cards : public pelorin::Component {
public:
    explicit Cards(const std::vector<ImportFailure>& failures) : failures_(&failures) {}
    void layoutCards(int width);
    const std::vector<ImportCard>& getCards() const { return cards_; }
    void paint(pelorin::Graphics& g) override;

private:
    const std::vector<ImportFailure>* failures_;
    std::vector<ImportCard> cards_;
};

class ImportErrorView : public pelorin::Component {
public:
    explicit ImportErrorView(std::vector<ImportFailure> failures);
    ~ImportErrorView() override;

    void copyDetails();
    void showInFolder();

    const std::vector<ImportFailure> failures;
    pelorin::Viewport viewport;
    std::unique_ptr<Cards> cards;
    std::unique_ptr<FlatButton> copyButton, showButton, okButton;
    std::string status;

    void paint(pelorin::Graphics& g) override;
    void resized() override;
};

// Opens the report over `parent` when there is anything to report; returns at once.
void showImportErrors(pelorin::Component* parent, const std::vector<ImportFailure>& failures);

} // namespace lirvo
