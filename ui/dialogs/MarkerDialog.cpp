/*
 * Builds the marker form from a copy of the marker taken as it opens, and touches the live
 * sequence only on OK or Delete. Both actions first look that copy up again with
 * findEntryAtOpening, because the marker list can change while the form is open; without a match
 * they close with a notice and edit nothing. The colour table behind marker_colours also fills the
 * colour box, so a table index, a box position and an item id less one are the same number.
 */
#include "ui/dialogs/MarkerDialog.h"

#include "editor/Editor.h"
#include "model/io/Translate.h"
#include "model/records/Timecode.h"
#include "pelorin/widgets/ComboBox.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/EntryAtOpening.h"
#include "ui/widgets/FlatButton.h"

#include <array>
#include <memory>
#include <vector>

namespace lirvo {

namespace {

struct NamedColour {
    const char* name;
    std::uint32_t colour;
};
// The order is the public index that name, colour and indexOf share. The size comes from
// marker_colours::count, so a colour added here needs the count raised too.
constexpr std::array<NamedColour, marker_colours::count> table {{{"Green", 0xff3cb371},
                                                                 {"Red", 0xffe0443a},
                                                                 {"Rose", 0xffe86a9a},
                                                                 {"Orange", 0xfff08a24},
                                                                 {"Yellow", 0xffe8d24a},
                                                                 {"White", 0xffe8e8e8},
                                                                 {"Blue", 0xff3a8be8},
                                                                 {"Cyan", 0xff3ac8d8}}};

// Raw pointers to the controls in the form's rows. The struct is shared because the OK action is
// made before the rows exist and reads the pointers only when it runs.
struct Fields {
    pelorin::TextEditor* name = nullptr;
    pelorin::TextEditor* comments = nullptr;
    pelorin::TextEditor* duration = nullptr;
    pelorin::ComboBox* colour = nullptr;
};

struct Opening {
    int index = -1;
    Marker marker;
    double fps = 30.0;
    pelorin::Component::SafePointer parent;
};

void closeAsChangedElsewhere(const Fields& fields, const Opening& opening)
{
    closeWithNotice(fields.name, opening.parent, tr("Marker"),
                    tr("The marker was changed elsewhere; nothing was changed."));
}

// Starts from the opening copy, so whatever the form does not show, such as the frame, keeps its
// value. Text that is no timecode leaves the duration alone, and a result below one frame becomes
// 0.
Marker edited(const Fields& fields, const Opening& opening)
{
    Marker marker = opening.marker;
    marker.name = fields.name->getText();
    marker.comment = fields.comments->getText();
    if (const std::optional<std::int64_t> frames = parseTimecode(fields.duration->getText(), opening.fps))
        marker.duration = *frames < 1 ? 0 : *frames;
    const int colour = fields.colour->indexOfItemId(fields.colour->getSelectedId());
    // The Custom item, past the table, keeps a colour the table does not hold.
    if (colour >= 0 && colour < marker_colours::count)
        marker.colour = table[static_cast<std::size_t>(colour)].colour;
    return marker;
}

} // namespace

namespace marker_colours {
// at() throws for an index outside the table; a negative one turns into a huge unsigned value and
// throws as well.
const char* name(int index) { return table.at(static_cast<std::size_t>(index)).name; }
std::uint32_t colour(int index) { return table.at(static_cast<std::size_t>(index)).colour; }
int indexOf(std::uint32_t colour)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].colour == colour)
            return static_cast<int>(i);
    return -1;
}
} // namespace marker_colours

void showMarkerDialog(Editor& editor, int index, pelorin::Component* parent)
{
    if (index < 0 || static_cast<std::size_t>(index) >= editor.sequence.markers.size())
        return;
    auto opening = std::make_shared<Opening>();
    opening->index = index;
    opening->marker = editor.sequence.markers[static_cast<std::size_t>(index)];
    opening->fps = editor.playbackFps();
    opening->parent = parent;
    const Marker& marker = opening->marker;

    auto fields = std::make_shared<Fields>();
    auto form = std::make_unique<Form>(tr("OK"), [&editor, fields, opening] {
        const auto at = findEntryAtOpening(editor.sequence.markers, opening->index, opening->marker);
        if (!at)
            return closeAsChangedElsewhere(*fields, *opening);
        editor.updateMarker(*at, edited(*fields, *opening));
        closeParentDialog(fields->name, dialogApplied);
    });
    fields->name = form->addRow(tr("Name"), makeTextField(marker.name));
    fields->comments = form->addRow(tr("Comments"), makeTextField(marker.comment));
    fields->duration = form->addRow(tr("Duration"), makeTextField(formatTimecode(marker.duration, opening->fps)));

    auto colours = std::make_unique<pelorin::ComboBox>();
    std::vector<std::string> names;
    for (const NamedColour& entry : table)
        names.push_back(tr(entry.name));
    int selected = marker_colours::indexOf(marker.colour);
    // A colour outside the table gets a ninth item: selected becomes 8 and the item's id 9. On OK,
    // edited finds position 8, which is not below the count, and leaves the marker's colour as it
    // was.
    if (selected < 0) {
        names.push_back(tr("Custom"));
        selected = marker_colours::count;
    }
    colours->addItemList(names, 1);
    colours->setSelectedId(selected + 1, pelorin::dontSendNotification);
    fields->colour = form->addRow(tr("Color"), std::move(colours));

    form->addRow("", std::make_unique<FlatButton>(tr("Delete"), [&editor, fields, opening] {
        const auto at = findEntryAtOpening(editor.sequence.markers, opening->index, opening->marker);
        if (!at)
            return closeAsChangedElsewhere(*fields, *opening);
        editor.deleteMarker(*at);
        closeParentDialog(fields->name, dialogMarkerDeleted);
    }));

    // The five rows are name, comments, duration, colour and Delete; another row needs a larger
    // number here.
    form->setSize(420, Form::heightFor(5));
    std::unique_ptr<pelorin::Component> content = std::move(form);
    launchDialog(content, trFormat("Marker @ {}", formatTimecode(marker.frame, opening->fps)), parent);
}

} // namespace lirvo
