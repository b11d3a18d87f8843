// The project panel's presses, menus, drags, drops and small dialogs.
#include "ui/project/ProjectPanel.h"

#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "pelorin/core/Json.h"
#include "pelorin/core/NumberText.h"
#include "pelorin/gui/MouseEvent.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/widgets/AlertWindow.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/SequenceSettingsDialog.h"
#include "ui/project/ImportReport.h"
#include "ui/widgets/DragImage.h"

#include <algorithm>

namespace lirvo {

using pelorin::Component;
using pelorin::File;
using pelorin::PopupMenu;

// Wraps the one file of the native dialog in a vector, so that importMediaDialog can pass the
// result straight to importMedia. No choice gives an empty vector, which callers must test for.
std::vector<File> chooseFiles(const std::string& title, const std::vector<pelorin::native::FileFilter>& filters,
                              const File& initialFolder)
{
    if (auto chosen = pelorin::native::showOpenFileDialog(title, filters, initialFolder))
        return {*chosen};
    return {};
}

// Tells two outcomes apart: 0.0 for empty text, which the dialog explains as using the file's own
// rate, and nullopt for text that must change nothing. "29,97" becomes "29.97" and is accepted; a
// value of 1200 lies outside 0 to 1000 and gives nullopt.
std::optional<double> parseInterpretedFps(const std::string& text)
{
    // Every comma turns into a point, so a decimal comma works, but a thousands comma is taken for
    // one too: "1,000" becomes "1.000".
    std::string point = text;
    std::replace(point.begin(), point.end(), ',', '.');
    if (point.empty())
        return 0.0;
    const std::optional<double> value = pelorin::readLenientNumber(point);
    if (!value || *value < 0.0 || *value > 1000.0)
        return std::nullopt;
    return *value;
}

// ---------------------------------------------------------------------------------------------------------
// Presses and menus

std::int32_t ProjectPanel::targetedVideoTrack() const
{
    const auto& tracks = editor.sequence.video;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].targeted)
            return static_cast<std::int32_t>(i);
    // -1 means that no track is targeted. Callers that need a real index clamp it with std::max,
    // which makes it track 0.
    return -1;
}

// A plain click sets only selectedId and leaves selection empty; command-clicks fill selection.
// The fallback lets callers treat both cases as one list that is never empty.
std::vector<std::int32_t> ProjectPanel::idsOrPrimary(std::int32_t primary) const
{
    if (selection.empty())
        return {primary};
    return {selection.begin(), selection.end()};
}

// showMenu is a replaceable callable and may be unset, in which case the menu is dropped without a
// word.
void ProjectPanel::openMenu(const PopupMenu& menu)
{
    if (showMenu)
        showMenu(menu, PopupMenu::Options().withMousePosition());
}

// Settles the selection first and opens a menu afterwards, because menu actions such as Clear read
// selectedId and selectedBin. Item ids carry their kind: 0 is no item, a negative value is a
// sequence under its negated id, and a positive value is media or a subclip.
void ProjectPanel::mouseDown(const pelorin::MouseEvent& e)
{
    // Rearms mouseDrag, which starts at most one drag for each press.
    dragStarted = false;
    const std::vector<ProjectRow> rows = buildRows();
    const int index = rowAt(rows, {e.x, e.y});
    const bool right = (e.mods.getRawFlags() & pelorin::ModifierKeys::rightButtonModifier) != 0;
    // A bin and an item are never selected together: this branch empties selectedId and selection,
    // and the path below empties selectedBin. clearSelected depends on that, since it looks at
    // selectedBin first.
    if (index >= 0 && rows[std::size_t(index)].isBin) {
        const std::string name = rows[std::size_t(index)].name;
        selectedBin = name;
        selectedId = 0;
        selection.clear();
        if (right) {
            openMenu(binMenu(name));
        } else if (e.x < 20 || viewMode == 1) {
            if (collapsedBins.erase(name) == 0)
                collapsedBins.insert(name);
        }
        repaint();
        return;
    }
    selectedBin.clear();
    const std::int32_t id = index >= 0 ? rows[std::size_t(index)].id : 0;
    // Command-click builds up the multiple selection and returns before any menu is opened. It
    // needs an item under the mouse; on empty space the press falls through and is handled like a
    // plain one.
    if (e.mods.isCommandDown() && id != 0) {
        // The item picked by an earlier plain click is not in selection yet, so it joins first.
        // Click 5, then command-click 8, and selection is {5, 8} rather than {8}.
        if (selectedId != 0 && selection.count(selectedId) == 0)
            selection.insert(selectedId);
        if (selection.erase(id) == 0)
            selection.insert(id);
        selectedId = id;
        repaint();
        return;
    }
    // A right press on a selected row keeps the whole selection, so that its menu can act on all
    // of it. With {5, 8} selected, a right press on 8 keeps both, while one on 9 empties the set
    // and leaves 9 as the only item.
    if (!right || selection.count(id) == 0)
        selection.clear();
    selectedId = id;
    repaint();
    if (!right)
        return;
    // The order of the tests matters: subclip ids are positive like media ids, so subclips have to
    // be recognised before the last branch takes everything positive as media.
    if (id == 0)
        openMenu(emptyAreaMenu());
    else if (editor.findSubclip(selectedId) != nullptr)
        openMenu(subclipMenu(selectedId));
    else if (selectedId < 0)
        openMenu(sequenceMenu(selectedId));
    else
        openMenu(mediaMenu(selectedId));
}

PopupMenu ProjectPanel::emptyAreaMenu()
{
    PopupMenu menu;
    menu.addItem(tr("New Bin"), [this] { editor.newBin(); });
    menu.addItem(tr("Import..."), [this] { importMediaDialog(); });
    return menu;
}

PopupMenu ProjectPanel::binMenu(const std::string& name)
{
    PopupMenu menu;
    // The actions hold their own copy of name, since the parameter refers to a string local to
    // mouseDown that may be gone when an entry is chosen.
    menu.addItem(tr("Rename"), [this, name] { renameBinDialog(name); });
    menu.addItem(tr("Delete Bin (items move out)"), [this, name] { editor.deleteBin(name); });
    return menu;
}

PopupMenu ProjectPanel::labelMenu(const std::vector<std::int32_t>& ids)
{
    PopupMenu menu;
    // A tick is shown only when one item is concerned. For several ids, single is -1, which equals
    // neither 0 (no label) nor any of 1 to 8, so no entry is ticked even if the items share a
    // label.
    const std::int32_t single = ids.size() == 1 ? editor.labelOf(ids.front()) : -1;
    menu.addItem(tr("None"), true, single == 0, [this, ids] { editor.setLabel(ids, 0); });
    for (std::int32_t n = 1; n <= 8; ++n)
        menu.addItem(tr(std::string(labelName(n))), true, single == n, [this, ids, n] { editor.setLabel(ids, n); });
    return menu;
}

PopupMenu ProjectPanel::subclipMenu(std::int32_t id)
{
    PopupMenu menu;
    // The track is fixed when the menu is built, whereas editor.playhead is read when an entry is
    // chosen. The last argument of placeProjectItem separates the two entries: true inserts, false
    // overwrites.
    const TrackRef track {TrackType::video, std::max(targetedVideoTrack(), 0)};
    menu.addItem(tr("Open in Source Monitor"), [this, id] { editor.openInSource(id); });
    menu.addItem(tr("Insert at Playhead"), [this, id, track] { editor.placeProjectItem(id, editor.playhead, track, true); });
    menu.addItem(tr("Overwrite at Playhead"),
                 [this, id, track] { editor.placeProjectItem(id, editor.playhead, track, false); });
    menu.addSeparator();
    menu.addSubMenu(tr("Label"), labelMenu({id}));
    menu.addItem(tr("Rename"), [this, id] { renameSubclipDialog(id); });
    // Clear works on the panel's selectedId and not on id; the two agree because mouseDown sets
    // selectedId before it asks for this menu.
    menu.addItem(tr("Clear"), [this] { clearSelected(); });
    return menu;
}

namespace {

// deleteSequence answers with the reason for a refusal, and an empty string means there is nothing
// to tell the user.
void deleteSequenceOrSay(ProjectPanel& panel, std::int32_t sequenceId)
{
    const std::string refusal = panel.editor.deleteSequence(sequenceId);
    if (!refusal.empty())
        showMessage(&panel, tr("Sequence"), refusal);
}

} // namespace

PopupMenu ProjectPanel::sequenceMenu(std::int32_t id)
{
    PopupMenu menu;
    // The panel's id is negative, but the editor's sequence calls take the positive one: row -3 is
    // sequence 3. Labels are keyed by the panel's id, so labelMenu gets id unchanged.
    const std::int32_t s = -id;
    const TrackRef track {TrackType::video, std::max(targetedVideoTrack(), 0)};
    menu.addSubMenu(tr("Label"), labelMenu({id}));
    menu.addItem(tr("Open in Timeline"), [this, s] { editor.activateSequence(s); });
    menu.addItem(tr("Insert at Playhead (Nest)"),
                 [this, s, track] { editor.insertSequence(s, editor.playhead, track, true); });
    menu.addSeparator();
    menu.addItem(tr("Delete"), [this, s] { deleteSequenceOrSay(*this, s); });
    return menu;
}

PopupMenu ProjectPanel::mediaMenu(std::int32_t id)
{
    PopupMenu menu;
    // A copy taken when the menu is built, used to decide which entries appear. It is empty if the
    // pool doesn't know the id, so each entry that reads it tests it first.
    const std::optional<MediaItem> item = editor.mediaPool.find(id);

    // Sequences are left out by their negative ids: a selection of {-2, 5, 8} gives {5, 8}. If
    // nothing positive is selected, the clicked item stands alone.
    std::vector<std::int32_t> multicam;
    for (const std::int32_t member : selection)
        if (member > 0)
            multicam.push_back(member);
    if (multicam.empty())
        multicam.push_back(id);
    // Unlike the multicam list, this one keeps sequences, because labels apply to them as well.
    const std::vector<std::int32_t> labelIds = idsOrPrimary(id);
    // Only members that the pool knows as video remain, so audio and stills in a mixed selection
    // are passed over. An empty list later hides the proxy entry.
    std::vector<std::int32_t> proxyIds;
    for (const std::int32_t member : idsOrPrimary(id))
        if (const auto found = editor.mediaPool.find(member); found && found->kind == MediaItem::video)
            proxyIds.push_back(member);

    menu.addItem(tr("Create Multi-Camera Source Sequence"), [this, multicam] {
        // A result of 0 means no sequence was made, and the message tells the user what to select.
        if (editor.createMulticam(multicam) == 0)
            showMessage(this, tr("Multi-Camera"), tr("Select video clips (Ctrl for more than one)"));
    });
    menu.addItem(tr("New Sequence From Clip"), [this, id] {
        editor.newSequence();
        editor.setSourceMedia(id);
        editor.placeSource(true, id, 0, -1, -1, false, false);
    });
    menu.addSeparator();
    menu.addItem(tr("Open in Source Monitor"), [this, id] { editor.setSourceMedia(id); });
    // This entry and the next first make the clip the source, so both also change what the Source
    // monitor holds. They differ in the first argument of placeSource: false inserts, true
    // overwrites.
    menu.addItem(tr("Insert at Playhead"), [this, id] {
        editor.setSourceMedia(id);
        editor.placeSource(false, 0, -1, -1, -1, false, false);
    });
    menu.addItem(tr("Overwrite at Playhead"), [this, id] {
        editor.setSourceMedia(id);
        editor.placeSource(true, 0, -1, -1, -1, false, false);
    });
    menu.addSeparator();
    // An offline item is offered linking in place of the proxy and replace entries, which are
    // added only when it is online. An unknown item counts as not offline.
    const bool offline = item && item->offline;
    if (offline)
        menu.addItem(tr("Link Media..."), [this, id] { linkMediaDialog(id); });
    if (!offline && !proxyIds.empty()) {
        // The job object may still be there once its work is over, so a non-null pointer alone
        // does not mean that proxies are being made.
        const bool running = editor.proxyJob != nullptr && !editor.proxyJob->isDone();
        menu.addItem(running ? tr("Creating Proxies...") : tr("Proxy > Create Proxies"),
                     [this, proxyIds] { editor.createProxies(proxyIds); });
    }
    if (item && !offline && !item->proxy.empty())
        menu.addItem(tr("Proxy > Detach Proxy"), [this, id] { editor.mediaPool.setProxy(id, {}); });
    const SourceMarks marks = editor.sourceInOut(id);
    // A negative mark is one that isn't set, and either mark is enough: in 2.0 with out -1.0
    // enables the entry, -1.0 for both disables it. Stills have no stretch of time to cut and are
    // excluded.
    const bool canSubclip = item && item->kind != MediaItem::image && (marks.in >= 0.0 || marks.out >= 0.0);
    menu.addItem(tr("Make Subclip"), canSubclip, false, [this, id, marks] {
        // The marks are those from when the menu was built. A new subclip becomes the selected
        // item; 0 means none was made.
        const std::int32_t made = editor.makeSubclips(id, marks.in, marks.out, {});
        if (made != 0)
            selectedId = made;
        else
            showMessage(this, tr("Make Subclip"), tr("Mark In and Out in the Source monitor first."));
    });
    if (item && item->hasVideo && item->kind == MediaItem::video)
        menu.addItem(tr("Interpret Footage..."), [this, id] { interpretFootageDialog(id); });
    menu.addSubMenu(tr("Label"), labelMenu(labelIds));
    if (item && !offline)
        menu.addItem(tr("Replace Footage..."), [this, id] {
            // Looked up again because the pool may have changed since the menu was built; if the
            // media is gone, nothing happens.
            const std::optional<MediaItem> current = editor.mediaPool.find(id);
            if (!current)
                return;
            const File file(current->path);
            const auto chosen = pelorin::native::showOpenFileDialog(
                trFormat("Replace Footage: {}", current->name),
                {{tr("Media"), MediaPool::supportedExtensions()}}, file.getParent());
            if (!chosen)
                return;
            std::string error;
            if (!editor.replaceFootage(id, *chosen, &error))
                showMessage(this, tr("Replace Footage"), error);
        });
    menu.addItem(tr("Show in File Manager"), [this, id] {
        if (const auto current = editor.mediaPool.find(id))
            File(current->path).reveal();
    });
    menu.addItem(tr("Clear"), [this] { clearSelected(); });
    return menu;
}

// Takes the first case that applies: a selected bin, then a sequence, then a subclip, and media
// last. The sign test has to come before the lookups, which expect a positive id.
void ProjectPanel::clearSelected()
{
    if (!selectedBin.empty()) {
        editor.deleteBin(selectedBin);
        selectedBin.clear();
        return;
    }
    if (selectedId < 0) {
        deleteSequenceOrSay(*this, -selectedId);
        selectedId = 0;
        return;
    }
    if (selectedId == 0)
        return;
    // Kept in a local because selectedId is reset before the removal, so the panel does not go on
    // pointing at a removed item, while the dialog's callback still needs the value.
    const std::int32_t id = selectedId;
    selectedId = 0;
    if (const Subclip* subclip = editor.findSubclip(id)) {
        // Deleting a subclip cannot be undone, so a stray Delete asks first; with nowhere to ask, it stays.
        if (!canOpenDialogs())
            return;
        // The answer may come after the panel is destroyed. The safe pointer then yields null and
        // the callback does nothing. It carries the id rather than the Subclip pointer, which
        // could be stale by then.
        Component::SafePointer self(this);
        pelorin::AlertWindow::showOkCancelBox(
            pelorin::AlertWindow::WarningIcon, tr("Clear"),
            trFormat("Delete the subclip \"{}\"? This cannot be undone.", subclip->name), tr("Delete"), tr("Cancel"),
            this, [self, id](int result) {
                if (auto* panel = dynamic_cast<ProjectPanel*>(self.getComponent()); panel != nullptr && result == 1)
                    panel->editor.deleteSubclip(id);
            });
        return;
    }
    editor.removeMedia(id);
}

// ---------------------------------------------------------------------------------------------------------
// New Item

PopupMenu ProjectPanel::newItemMenu()
{
    PopupMenu menu;
    menu.addItem(tr("New Bin"), [this] { editor.newBin(); });
    menu.addSeparator();
    menu.addItem(tr("Title / Graphic"), [this] { editor.newTitle(-1, 0.0, 0.0); });
    menu.addItem(tr("Adjustment Layer"), [this] { editor.newAdjustmentLayer(); });
    menu.addItem(tr("Shape: Rectangle"), [this] { editor.newShape(ShapeType::rectangle, -1); });
    menu.addItem(tr("Shape: Ellipse"), [this] { editor.newShape(ShapeType::ellipse, -1); });
    // Colours are packed as alpha, red, green, blue, with ff for opaque. The blue matte 0xff2060c0
    // is red 32, green 96, blue 192.
    menu.addItem(tr("Color Matte (Black)"), [this] { editor.newColorMatte(0xff000000u); });
    menu.addItem(tr("Color Matte (White)"), [this] { editor.newColorMatte(0xffffffffu); });
    menu.addItem(tr("Color Matte (Blue)"), [this] { editor.newColorMatte(0xff2060c0u); });
    menu.addSeparator();
    menu.addItem(tr("Sequence Settings..."), [this] { showSequenceSettings(editor, this); });
    return menu;
}

void ProjectPanel::showNewItemMenu()
{
    if (!showMenu)
        return;
    PopupMenu::Options options;
    // Ties the menu to the button, where openMenu places its menus at the mouse.
    options.targetComponent = &newItemButton;
    showMenu(newItemMenu(), options);
}

// ---------------------------------------------------------------------------------------------------------
// Dragging and dropping

void ProjectPanel::mouseDrag(const pelorin::MouseEvent& e)
{
    // Five pixels of travel separate a drag from an unsteady click. Bins and empty space cannot be
    // dragged, since mouseDown leaves selectedId at 0 for them.
    if (dragStarted || selectedId == 0 || e.getDistanceFromDragStart() < 5.0f)
        return;
    auto* container = pelorin::DragAndDropContainer::findParentDragContainerFor(this);
    if (container == nullptr)
        return;
    // Set only after a container is found; until then, further mouse moves try again.
    dragStarted = true;
    pelorin::Var description;
    pelorin::Image image;
    if (selectedId < 0) {
        // The description carries a kind and a positive id, so a drop target need not know the
        // panel's negative ids. itemDropped turns the sign back.
        description = pelorin::Var::makeObject({{"type", "sequence"}, {"id", std::int64_t(-selectedId)}});
        const Sequence* s = editor.findSequence(-selectedId);
        image = makeDragImage(s != nullptr ? s->name : tr("Sequence"), pelorin::Colour(0xff4aa36bu), {});
    } else {
        description = pelorin::Var::makeObject({{"type", "media"}, {"id", std::int64_t(selectedId)}});
        // A subclip resolves to the media it was cut from, whose id the pool lookups need.
        const SourceRange range = editor.resolveSourceRange(selectedId);
        const std::optional<MediaItem> item = editor.mediaPool.find(range.mediaId);
        // The frame of a subclip is taken 0.1 after its In point: 1.0 gives 1.1, and an unset
        // negative In counts as 0 and gives 0.1. Whole media use 0.5.
        if (item && item->hasVideo)
            image = editor.mediaPool.thumbnail(range.mediaId,
                                               isSubclipId(selectedId) ? std::max(range.in, 0.0) + 0.1 : 0.5, 45);
        // Audio, and video whose thumbnail is not valid, are dragged as a card with their name;
        // media missing from the pool get a generic one.
        if (!image.isValid())
            image = item ? makeDragImage(item->name,
                                         pelorin::Colour(item->kind == MediaItem::audio ? 0xff3a9a72u : 0xff9285d6u), {})
                         : makeDragImage(tr("Media"), pelorin::Colour(0xff9285d6u), {});
    }
    container->startDragging(description, this, image);
}

bool ProjectPanel::isInterestedInDragSource(const SourceDetails& details)
{
    // Only the panel's own drags are accepted, since a drop here sorts its items into bins.
    if (details.sourceComponent != this)
        return false;
    const std::string type = details.description.get("type").toString();
    return type == "sequence" || type == "media";
}

void ProjectPanel::itemDragMove(const SourceDetails& details)
{
    const std::vector<ProjectRow> rows = buildRows();
    const int index = rowAt(rows, details.localPosition);
    // Only bin rows are marked as the target, although itemDropped also accepts an item inside a
    // bin.
    dropTargetRow = index >= 0 && rows[std::size_t(index)].isBin ? index : -1;
    repaint();
}

void ProjectPanel::itemDragExit(const SourceDetails&)
{
    dropTargetRow = -1;
    repaint();
}

void ProjectPanel::itemDropped(const SourceDetails& details)
{
    dropTargetRow = -1;
    const std::vector<ProjectRow> rows = buildRows();
    const int index = rowAt(rows, details.localPosition);
    // A bin row names itself, and an item with depth above 0 stands for the bin around it. On a
    // top-level item or below the rows, the name stays empty.
    std::string bin;
    if (index >= 0) {
        const ProjectRow& row = rows[std::size_t(index)];
        if (row.isBin)
            bin = row.name;
        else if (row.depth > 0)
            bin = editor.binOf(row.id);
    }
    auto dragged = static_cast<std::int32_t>(details.description.get("id").toInt());
    if (details.description.get("type").toString() == "sequence")
        dragged = -dragged;
    // A plain left press empties selection, so an ordinary drag moves just its own row. A drag
    // begun with a command press takes the selected rows along, and the dragged row is added if
    // the set lacks it, without appearing twice.
    std::vector<std::int32_t> ids(selection.begin(), selection.end());
    if (selection.count(dragged) == 0)
        ids.push_back(dragged);
    editor.moveToBin(ids, bin);
    repaint();
}

// Every file is accepted here; what cannot be imported is reported by filesDropped after the
// attempt.
bool ProjectPanel::isInterestedInFileDrag(const std::vector<std::string>&) { return true; }

void ProjectPanel::fileDragEnter(const std::vector<std::string>&, int, int)
{
    fileDragOver = true;
    repaint();
}

void ProjectPanel::fileDragExit(const std::vector<std::string>&)
{
    fileDragOver = false;
    repaint();
}

void ProjectPanel::filesDropped(const std::vector<std::string>& files, int, int)
{
    // Reset here too, so that the drag-over state does not depend on an exit event following the
    // drop.
    fileDragOver = false;
    std::vector<File> paths(files.begin(), files.end());
    editor.importMedia(paths);
    showImportErrors(this, editor.importFailures);
    repaint();
}

void ProjectPanel::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const std::vector<ProjectRow> rows = buildRows();
    const int index = rowAt(rows, {e.x, e.y});
    if (index >= 0 && rows[std::size_t(index)].isBin) {
        renameBinDialog(rows[std::size_t(index)].name);
        return;
    }
    if (index < 0) {
        importMediaDialog();
        return;
    }
    // Relies on the press before the double click, for which mouseDown has already set selectedId
    // to this row.
    if (selectedId < 0)
        editor.activateSequence(-selectedId);
    else if (selectedId > 0)
        editor.openInSource(selectedId);
}

// ---------------------------------------------------------------------------------------------------------
// Dialogs

void ProjectPanel::importMediaDialog()
{
    const std::vector<File> chosen = chooseFiles(tr("Import"), {{tr("Media"), MediaPool::supportedExtensions()}}, {});
    if (chosen.empty())
        return;
    editor.importMedia(chosen);
    showImportErrors(this, editor.importFailures);
}

void ProjectPanel::importImageSequenceDialog()
{
    const auto chosen = pelorin::native::showOpenFileDialog(tr("Import Image Sequence (select one image of the sequence)"),
                                                            {{tr("Images"), {"png", "jpg", "jpeg", "bmp", "gif"}}}, {});
    if (!chosen)
        return;
    std::string error;
    // The editor gets the one chosen image and returns 0 on failure, with the reason in error.
    if (editor.importImageSequence(*chosen, &error) == 0)
        showMessage(this, tr("Import Image Sequence"), error);
}

void ProjectPanel::linkMediaDialog(std::int32_t mediaId)
{
    const std::optional<MediaItem> item = editor.mediaPool.find(mediaId);
    if (!item)
        return;
    // The dialog starts in the folder the pool has on record, even though the file itself may no
    // longer be there.
    const File stored(item->path);
    const auto chosen =
        pelorin::native::showOpenFileDialog(trFormat("Link Media: {}", stored.getFileName()), {}, stored.getParent());
    if (!chosen)
        return;
    std::string error;
    if (editor.linkMedia(mediaId, *chosen, &error) == 0)
        showMessage(this, tr("Link Media"), trFormat("Couldn't link: {}", error));
}

// Shared by the rename and frame-rate dialogs. onOk runs only if OK was chosen and the panel still
// exists, and it receives the panel as an argument, so callers need not capture this. Where
// dialogs cannot be opened, it returns and onOk is never called.
void ProjectPanel::showTextDialog(const std::string& title, const std::string& message, const std::string& field,
                                  const std::string& initial, std::function<void(ProjectPanel&, const std::string&)> onOk)
{
    if (!canOpenDialogs())
        return;
    auto* alert = new pelorin::AlertWindow(title, message, pelorin::AlertWindow::NoIcon, this);
    alert->addTextEditor(field, initial, {}, false);
    alert->addButton(tr("OK"), 1, pelorin::KeyPress(pelorin::KeyPress::returnKey));
    alert->addButton(tr("Cancel"), 0, pelorin::KeyPress(pelorin::KeyPress::escapeKey));
    Component::SafePointer self(this);
    // field is copied and onOk moved in, because the answer can come after this call has returned.
    // The text is read from alert inside the callback, so the window must still exist at that
    // point.
    alert->show([self, alert, field, onOk = std::move(onOk)](int result) {
        auto* panel = dynamic_cast<ProjectPanel*>(self.getComponent());
        if (panel != nullptr && result == 1)
            onOk(*panel, alert->getTextEditorContents(field));
    });
}

void ProjectPanel::renameBinDialog(const std::string& name)
{
    // The old name is captured as the key, since the editor finds the bin to rename by its name.
    showTextDialog(tr("Rename Bin"), tr("New name of the bin:"), "name", name,
                   [name](ProjectPanel& panel, const std::string& text) { panel.editor.renameBin(name, text); });
}

void ProjectPanel::renameSubclipDialog(std::int32_t subclipId)
{
    // Needed only for the name shown at first. The callback goes by id, as the pointer may not
    // stay valid while the dialog is open.
    const Subclip* subclip = editor.findSubclip(subclipId);
    if (subclip == nullptr)
        return;
    showTextDialog(tr("Rename Subclip"), tr("Name of the subclip:"), "name", subclip->name,
                   [subclipId](ProjectPanel& panel, const std::string& text) {
                       panel.editor.renameSubclip(subclipId, text);
                   });
}

void ProjectPanel::interpretFootageDialog(std::int32_t mediaId)
{
    const std::optional<MediaItem> item = editor.mediaPool.find(mediaId);
    if (!item)
        return;
    const std::optional<double> current = editor.interpretedFps(mediaId);
    const std::string message = trFormat(
        "The file is {:.3f} fps. Assume this frame rate instead (empty or 0: use the file's). Clips from this footage "
        "play at the matching speed, for example 60 fps footage assumed to be 30 fps plays at half speed.",
        item->fps);
    // The field starts empty if no rate is assumed, matching the message's wording; an assumed
    // 29.97 appears as "29.970".
    showTextDialog(tr("Interpret Footage"), message, "fps",
                   current && *current > 0.0 ? fmt::format("{:.3f}", *current) : std::string(),
                   [mediaId](ProjectPanel& panel, const std::string& text) {
                       // This tests whether there is a value, not whether it is nonzero: an
                       // emptied field yields 0.0 and is passed on, while unreadable or
                       // out-of-range text leaves the footage as it was.
                       if (const std::optional<double> fps = parseInterpretedFps(text))
                           panel.editor.interpretFootage(mediaId, *fps);
                   });
}

} // namespace lirvo
