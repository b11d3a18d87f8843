#pragma once

#include "pelorin/core/Var.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/TextEditor.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {

class Editor;

// One row of the effects browser's tree.
struct BrowserRow {
    std::int32_t depth = 0; // 0 heading, 1 category or sub-group, 2 entry
    std::string label;      // untranslated
    std::string kind;       // "effect" or "transition" for an entry
    std::string key;        // a group's key
    bool isGroup = false;
    bool operator==(const BrowserRow&) const = default;
};

// Every effect and transition in a searchable tree; entries are dragged onto clips or double-clicked
// onto the selected ones. The tree is derived from the catalogue on every event, never stored.
class EffectsPanel : public pelorin::Component {
public:
    explicit EffectsPanel(Editor& editor);

    static constexpr int headerHeight = 34;
    static constexpr int rowHeight = 22;

    std::vector<BrowserRow> buildRows() const;
    // The search comes folded by pelorin::foldForSearch; the name is folded here the same way.
    static bool matchesSearch(std::string_view foldedSearch, std::string_view name);
    std::int32_t rowAt(int y) const;
    // What a drag of the entry carries: {"type": kind, "name": label}.
    static pelorin::Var dragDescription(const BrowserRow& row);

    pelorin::TextEditor searchField;
    std::set<std::string> collapsedGroups;
    std::int32_t selectedRow = -1;
    std::int32_t scrollOffset = 0;
    bool dragStarted = false;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void mouseWheelMove(const pelorin::MouseEvent& e, const pelorin::MouseWheelDetails& wheel) override;
    void paint(pelorin::Graphics& g) override;
    void paintOverChildren(pelorin::Graphics& g) override;
    void resized() override;

private:
    bool addGroupRow(std::vector<BrowserRow>& rows, std::int32_t depth, std::string_view label, std::string key,
                     bool searching) const;
    // The badges and the group icons repeat on every row and cost more as shapes than as copies: each is
    // drawn once per pixel scale and then copied.
    struct RowPictures {
        float scale = 0.0f;
        pelorin::Image effect, transition, openGroup, closedGroup;
    };
    const RowPictures& rowPictures(float scale) const;

    // The categories of each heading in the order shown, worked out again only when the interface
    // language or its table changes: the tree is rebuilt on every paint and mouse event.
    struct CategoryOrder {
        const void* table = nullptr;
        int language = -1;
        std::vector<std::string_view> audio, video;
    };
    const std::vector<std::string_view>& categoriesInOrder(bool video) const;

    Editor& editor_;
    mutable RowPictures pictures_;
    mutable CategoryOrder categoryOrder_;
};

} // namespace lirvo
