// Capturing and applying the whole arrangement, and the files that keep it between runs.
#include "ui/workspace/MainComponent.h"

#include "base/SettingsFileAside.h"
#include "base/UserFolders.h"
#include "pelorin/core/File.h"
#include "pelorin/core/Json.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <system_error>

namespace lirvo {

using pelorin::Component;
using pelorin::Var;

namespace {
// layoutFromVar reads these names in any case; other frames have to be listed under "frameNames".
constexpr std::array<std::string_view, 4> fixedFrameNames {"topLeft", "topRight", "bottomLeft", "right"};
// The position ties three lists together: areaKeys[i], areaRoots[i] and the i-th entry of
// dockAreas() mean the same area, so they must be reordered together.
constexpr std::array<std::string_view, 5> areaKeys {"tl", "tr", "bl", "br", "r"};
// The leaf each area's root has in dock trees; it may appear in no other area.
constexpr std::array<std::string_view, 5> areaRoots {"topLeft", "topRight", "bottomLeft", "timeline", "right"};
// These bound the recursion and the number of leaves taken from a file that may have been edited
// by hand.
constexpr int maximumTreeDepth = 32, maximumLeaves = 64;
constexpr std::uintmax_t maximumFileSize = 16u * 1024u * 1024u;
// A restored window must show this much of its title band on one display.
constexpr int titleBand = 40, reachableWidth = 100;

bool isFixedName(std::string_view name)
{
    return std::find(fixedFrameNames.begin(), fixedFrameNames.end(), name) != fixedFrameNames.end();
}

// Booleans count as numbers here, so ratioOf converts them and does not use its fallback.
bool isNumber(const Var& v) { return v.kind() == Var::kindInt || v.kind() == Var::kindDouble || v.kind() == Var::kindBool; }

// A ratio member: numbers only; anything else, or a value that is no finite number, keeps the default.
float ratioOf(const Var& object, std::string_view key, float fallback)
{
    const Var& v = object.get(key);
    if (!isNumber(v))
        return fallback;
    // A huge literal can become infinite and would upset the split positions, so only finite
    // values are used.
    const double d = v.toDouble();
    return std::isfinite(d) ? float(d) : fallback;
}

// Values out of range stop at the nearest limit and do not wrap: 3000000000 becomes 2147483647,
// not a negative number.
std::int32_t int32Of(const Var& v)
{
    const std::int64_t wide = v.toInt();
    return std::int32_t(std::clamp<std::int64_t>(wide, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Regular files of at most 16 MiB only: a FIFO would block start-up and a device may never end.
std::optional<std::string> readSmallRegularFile(const std::string& path)
{
    // The overloads taking an error code report failure through it and do not throw, so a missing
    // file simply gives nullopt.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error)
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > maximumFileSize)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // One byte more than the reported size is asked for, to notice growth. For a size of 100,
    // reading 100 bytes is accepted and reading 101 is refused; a file that shrank gives its
    // shorter text.
    std::string text(std::size_t(size) + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    if (text.size() > size)
        return std::nullopt; // it grew while being read
    return text;
}

std::string prettyJson(const Var& value) { return pelorin::toJson(value, {.pretty = true, .indent = 2}); }

bool writeAtomically(const std::string& path, const std::string& text)
{
    return writeSettingsFile(pelorin::File(path), text);
}

// A variable that is set and not empty replaces the whole path, not just the folder; otherwise the
// file lies in the application data folder.
std::string pathFromEnvironment(const char* variable, std::string_view fileName)
{
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0')
        return value;
    return appDataDir().getChild(fileName).getPath();
}

// Walks a dock tree as nodeFromVar reads it, collecting the leaf names; false when it is too deep or large.
bool collectLeafNames(const Var& node, int depth, std::vector<std::string>& names)
{
    // The root has depth 0, so nodes down to depth 32 are accepted. Testing on entry stops the
    // recursion before a deeply nested text can exhaust the stack.
    if (depth > maximumTreeDepth || int(names.size()) > maximumLeaves)
        return false;
    if (node.getObject() == nullptr)
        return true;
    // A node with "leaf" counts as a leaf even if it has "a" and "b" as well. A node with neither
    // form adds no name and is not an error.
    if (node.has("leaf")) {
        names.push_back(node.get("leaf").toString());
        return int(names.size()) <= maximumLeaves;
    }
    if (!node.has("a") || !node.has("b"))
        return true;
    return collectLeafNames(node.get("a"), depth + 1, names) && collectLeafNames(node.get("b"), depth + 1, names);
}
} // namespace

std::string layoutFilePath() { return pathFromEnvironment("LIRVO_LAYOUT_FILE", "Layout.json"); }

std::string workspacesFilePath() { return pathFromEnvironment("LIRVO_WORKSPACES_FILE", "Workspaces.json"); }

// Records tabs by panel id and frames by name, so the result holds no pointers and can be written
// to a file. applyLayout is its counterpart.
MainComponent::Layout MainComponent::captureLayout() const
{
    auto* self = const_cast<MainComponent*>(this);
    Layout layout;
    for (PanelFrame* frame : self->frameSet()) {
        const std::string name = frameNameOf(frame);
        for (const PanelFrame::Tab& tab : frame->getTabs())
            layout.frames[name].push_back(panelIdOf(tab.component));
        if (Component* current = frame->getTabComponent(frame->getCurrentTab()))
            layout.current[name] = panelIdOf(current);
    }
    // bottomRight sits in a dock tree without being a PanelFrame, so it gets a name of its own;
    // the factory in applyLayout turns "timeline" back into it.
    const DockArea::Naming naming = [this](Component* leaf) -> std::string {
        if (leaf == &bottomRight)
            return "timeline";
        return frameNameOf(leaf);
    };
    Var docks = Var::object();
    const std::array<DockArea*, 5> areas = self->dockAreas();
    for (std::size_t i = 0; i < areas.size(); ++i)
        docks.set(areaKeys[i], areas[i]->toVar(naming));
    // The trees are kept as JSON text inside the layout, so in a saved file "docks" is a string
    // that has to be parsed a second time.
    layout.docks = pelorin::toJson(docks);
    // These panels go after the frame's own tabs. applyLayout first adds them there as tabs and
    // then floats those listed in layout.floating.
    for (const auto& [panel, home] : homeFrames)
        layout.frames[home].push_back(panelIdOf(panel));
    for (const auto& window : floatingPanels) {
        const pelorin::Rectangle<int> r = window->getScreenBounds();
        layout.floating.push_back({panelIdOf(&window->panel), r.x, r.y, r.width, r.height});
    }
    layout.main = mainSplit.getRatio();
    layout.top = topSplit.getRatio();
    layout.bottom = bottomSplit.getRatio();
    layout.right = rightSplit.getRatio();
    return layout;
}

// Checks the trees before any of them is built, because one component cannot be a leaf in two
// places. A name may occur once over all five areas, and the total is limited as well as each
// tree.
bool MainComponent::docksTextIsSound(const Var& docks) const
{
    std::set<std::string> seen;
    int leaves = 0;
    for (std::size_t i = 0; i < areaKeys.size(); ++i) {
        std::vector<std::string> names;
        if (!collectLeafNames(docks.get(areaKeys[i]), 0, names))
            return false;
        leaves += int(names.size());
        if (leaves > maximumLeaves)
            return false;
        for (const std::string& name : names) {
            if (!seen.insert(name).second)
                return false;
            // A root name is tied to its own area: "topRight" has index 1, so finding it under
            // "tl", index 0, rejects the whole text. Names outside areaRoots may be in any area.
            const auto root = std::find(areaRoots.begin(), areaRoots.end(), name);
            if (root != areaRoots.end() && std::size_t(root - areaRoots.begin()) != i)
                return false;
        }
    }
    return true;
}

// Takes the arrangement apart, rebuilds the dock trees, hands the panels out and then floats and
// selects. The order matters, as tabs need their frames and a panel is placed in a frame before it
// is floated. Panels the layout does not mention are kept.
void MainComponent::applyLayout(const Layout& layout)
{
    // The loop ends only because redockPanel takes the window out of floatingPanels. Panels back
    // in frames are then collected with the others below.
    while (!floatingPanels.empty())
        redockPanel(&floatingPanels.back()->panel);

    // Remembers each panel taken out, so that those the layout leaves out can be given a home
    // later. This must happen before dockFrames is cleared, while the frames still exist.
    std::vector<Component*> docked;
    for (PanelFrame* frame : frameSet())
        while (frame->getNumTabs() > 0)
            docked.push_back(frame->removeTab(0));

    // The trees are reset before dockFrames is cleared, since they can hold frames that list owns.
    for (DockArea* area : dockAreas())
        area->reset();
    dockFrames.clear();

    const pelorin::JsonParseResult parsed = layout.docks.empty() ? pelorin::JsonParseResult {}
                                                                 : pelorin::parseJson(layout.docks);
    // Text that does not parse, is no object or is not sound leaves the areas as reset() left
    // them; panels and ratios are still applied.
    if (parsed.ok && parsed.value.getObject() != nullptr && docksTextIsSound(parsed.value)) {
        // Turns a leaf name into a component. An existing frame is preferred, so a new one is made
        // only for an unknown name starting with "dock"; other unknown names give nullptr.
        const DockArea::Lookup factory = [this](const std::string& name) -> Component* {
            if (name == "timeline")
                return &bottomRight;
            if (PanelFrame* frame = findFrameByName(name))
                return frame;
            if (name.size() >= 4 && name.compare(0, 4, "dock") == 0)
                return createDockFrame(name);
            return nullptr;
        };
        const std::array<DockArea*, 5> areas = dockAreas();
        for (std::size_t i = 0; i < areas.size(); ++i)
            if (parsed.value.has(areaKeys[i]))
                areas[i]->fromVar(parsed.value.get(areaKeys[i]), factory);
        // A frame the factory made may not have ended up in a tree. It is dropped now, while it
        // has no tabs, so no panel is put where it cannot be seen.
        std::erase_if(dockFrames, [&areas](const DockFrame& dock) {
            return std::none_of(areas.begin(), areas.end(),
                                [&dock](DockArea* area) { return area->findLeaf(dock.frame.get()) != nullptr; });
        });
    }

    std::set<Component*> placed;
    for (PanelFrame* frame : frameSet()) {
        const auto listed = layout.frames.find(frameNameOf(frame));
        if (listed == layout.frames.end())
            continue;
        for (const std::string& id : listed->second) {
            Component* panel = panelById(id);
            // Unknown ids are skipped, and a panel listed twice stays where it was listed first.
            if (panel == nullptr || !placed.insert(panel).second)
                continue;
            frame->addTab(panelTitle(panel), panel);
        }
    }
    for (Component* panel : docked) {
        if (placed.count(panel) != 0)
            continue;
        // Fallback for panels the layout does not place, such as one added to the program after
        // the layout was saved: each goes to the frame chosen here, bottomLeftFrame if no case
        // matches.
        PanelFrame* home = &bottomLeftFrame;
        if (panel == &programMonitor)
            home = &topRightFrame;
        else if (panel == &tintaraPanel || panel == &assistant || panel == &capture)
            home = &rightFrame;
        else if (panel == &sourceMonitor || panel == &effectControls || panel == &scopes || panel == &mixer)
            home = &topLeftFrame;
        home->addTab(panelTitle(panel), panel);
    }

    // Collected first and removed afterwards, because removing frames while walking dockFrames
    // could invalidate the loop. The four fixed frames are not in this list and may stay empty.
    std::vector<PanelFrame*> emptied;
    for (const DockFrame& dock : dockFrames)
        if (dock.frame->getNumTabs() == 0)
            emptied.push_back(dock.frame.get());
    for (PanelFrame* frame : emptied)
        removeDockFrame(frame);

    mainSplit.setRatio(layout.main);
    topSplit.setRatio(layout.top);
    bottomSplit.setRatio(layout.bottom);
    rightSplit.setRatio(layout.right);
    // Called directly because the new ratios have to take effect although the component's own size
    // has not changed.
    resized();

    const std::vector<pelorin::Display>& displays = pelorin::NativeDesktop::getInstance().getDisplays();
    for (const Layout::FloatingWindow& entry : layout.floating) {
        Component* panel = panelById(entry.panel);
        if (panel == nullptr || panel == &programMonitor)
            continue;
        floatPanel(panel);
        // floatPanel may not have opened a window, so the last entry is checked before it is taken
        // for this panel's.
        if (floatingPanels.empty() || &floatingPanels.back()->panel != panel)
            continue;
        const pelorin::Rectangle<int> saved {entry.x, entry.y, entry.w, entry.h};
        // Only where one display shows enough of its title band to grab it.
        const pelorin::Rectangle<int> band {entry.x, entry.y, entry.w, std::min(entry.h, titleBand)};
        // The band is at most 40 high and must be seen in full height. On a display 1920 wide, a
        // window at x = 1850 shows 70 pixels of it, less than 100, and is not reachable.
        const bool reachable = std::any_of(displays.begin(), displays.end(), [&band](const pelorin::Display& d) {
            const pelorin::Rectangle<int> seen = band.getIntersection(d.userArea);
            return seen.width >= reachableWidth && seen.height >= titleBand;
        });
        // If this fails, the panel still floats, but with the size and place floatPanel gave it.
        if (entry.w >= 200 && entry.h >= 150 && reachable) {
            FloatingPanel& window = *floatingPanels.back();
            window.setSize(saved.width, saved.height);
            // A window's place on the screen is its peer's; its own bounds start at the origin.
            if (pelorin::ComponentPeer* peer = window.getPeer())
                peer->setScreenPosition({float(saved.x), float(saved.y)});
        }
    }

    // Done last, since adding tabs and floating panels can change which tab is in front. A current
    // panel that now floats is no tab of its frame, so the index is negative and the frame keeps
    // its choice.
    for (PanelFrame* frame : frameSet()) {
        const auto current = layout.current.find(frameNameOf(frame));
        if (current == layout.current.end())
            continue;
        const int index = frame->indexOfTab(panelById(current->second));
        if (index >= 0)
            frame->setCurrentTab(index);
    }
    repaint();
}

// The inverse of layoutFromVar, used for the layout file and for each saved workspace, so a new
// member has to be added to both functions.
Var MainComponent::layoutToVar(const Layout& layout)
{
    Var frames = Var::object();
    Var frameNames = Var::array();
    for (const auto& [name, ids] : layout.frames) {
        Var list = Var::array();
        for (const std::string& id : ids)
            list.append(id);
        frames.set(name, std::move(list));
        // The reader looks frames up by name and does not walk the object, so a frame missing from
        // this list would be lost on loading.
        if (!isFixedName(name))
            frameNames.append(name);
    }
    Var current = Var::object();
    for (const auto& [name, id] : layout.current)
        current.set(name, id);
    Var floating = Var::array();
    for (const Layout::FloatingWindow& window : layout.floating)
        floating.append(Var::makeObject(
            {{"panel", window.panel}, {"x", window.x}, {"y", window.y}, {"w", window.w}, {"h", window.h}}));
    return Var::makeObject({{"frames", std::move(frames)},
                            {"current", std::move(current)},
                            {"main", layout.main},
                            {"top", layout.top},
                            {"bottom", layout.bottom},
                            {"right", layout.right},
                            {"frameNames", std::move(frameNames)},
                            {"docks", layout.docks},
                            {"floating", std::move(floating)}});
}

// Reads leniently: a missing or wrongly typed member is left out or replaced by a default, so a
// damaged file still gives a usable layout.
MainComponent::Layout MainComponent::layoutFromVar(const Var& v)
{
    Layout layout;
    std::vector<std::string> names(fixedFrameNames.begin(), fixedFrameNames.end());
    if (const Var::Array* extra = v.get("frameNames").getArray())
        for (const Var& name : *extra)
            names.push_back(name.toString());
    const Var& frames = v.get("frames");
    const Var& current = v.get("current");
    // A name repeated in "frameNames" adds its ids twice; applyLayout ignores the second mention
    // of a panel.
    for (const std::string& name : names) {
        if (frames.getObject() != nullptr)
            if (const Var::Array* ids = frames.get(name).getArray())
                for (const Var& id : *ids)
                    layout.frames[name].push_back(id.toString());
        if (current.getObject() != nullptr)
            if (const std::string* id = current.get(name).getString(); id != nullptr && !id->empty())
                layout.current[name] = *id;
    }
    if (const std::string* docks = v.get("docks").getString())
        layout.docks = *docks;
    // The fallbacks apply per member, so one bad ratio does not discard the other three.
    layout.main = ratioOf(v, "main", 0.5f);
    layout.top = ratioOf(v, "top", 0.5f);
    layout.bottom = ratioOf(v, "bottom", 0.3f);
    layout.right = ratioOf(v, "right", 0.8f);
    if (const Var::Array* windows = v.get("floating").getArray())
        for (const Var& window : *windows) {
            // An entry without a panel text is still added; applyLayout passes over ids that
            // panelById does not know.
            Layout::FloatingWindow entry;
            if (const std::string* panel = window.get("panel").getString())
                entry.panel = *panel;
            entry.x = int32Of(window.get("x"));
            entry.y = int32Of(window.get("y"));
            entry.w = int32Of(window.get("w"));
            entry.h = int32Of(window.get("h"));
            layout.floating.push_back(std::move(entry));
        }
    return layout;
}

bool MainComponent::saveLayoutFile(pelorin::Rectangle<int> windowBounds, const std::string& path)
{
    Var file = Var::makeObject({{"layout", layoutToVar(captureLayout())}, {"workspace", currentWorkspace}});
    // An empty rectangle leaves "window" out; loadLayoutFile then restores the panels and returns
    // no bounds.
    if (windowBounds.width > 0 && windowBounds.height > 0)
        file.set("window", Var::makeObject({{"x", windowBounds.x},
                                            {"y", windowBounds.y},
                                            {"w", windowBounds.width},
                                            {"h", windowBounds.height}}));
    // A layout the user cannot get back is a nuisance; a hand-edited one replaced unseen is lost work.
    keepUnreadableSettingsAside(pelorin::File(path), maximumFileSize, [](std::string_view text) {
        // The same test loadLayoutFile applies, so a file it would refuse is the one kept aside.
        // This runs before the write, which replaces the file.
        const pelorin::JsonParseResult parsed = pelorin::parseJson(text);
        return parsed.ok && parsed.value.getObject() != nullptr;
    });
    return writeAtomically(path, prettyJson(file));
}

// Applies what it reads and returns the window bounds for the caller to use. nullopt means there
// are no usable bounds; the workspace and panels may have been restored all the same.
std::optional<pelorin::Rectangle<int>> MainComponent::loadLayoutFile(const std::string& path)
{
    const std::optional<std::string> text = readSmallRegularFile(path);
    if (!text)
        return std::nullopt;
    const pelorin::JsonParseResult parsed = pelorin::parseJson(*text);
    if (!parsed.ok || parsed.value.getObject() == nullptr)
        return std::nullopt;
    const Var& root = parsed.value;
    // Limited to the four entries of workspaceNames, so a stored 9 becomes 3.
    currentWorkspace = int(std::clamp<std::int64_t>(root.getOr("workspace", 0).toInt(), 0, 3));
    if (root.get("layout").getObject() != nullptr)
        applyLayout(layoutFromVar(root.get("layout")));
    const Var& window = root.get("window");
    if (window.getObject() == nullptr)
        return std::nullopt;
    const pelorin::Rectangle<int> bounds {int32Of(window.get("x")), int32Of(window.get("y")), int32Of(window.get("w")),
                                          int32Of(window.get("h"))};
    const std::vector<pelorin::Display>& displays = pelorin::NativeDesktop::getInstance().getDisplays();
    // At least 200 by 120 pixels must lie on one display. On a single display 1920 wide, a window
    // saved at x = 1800 shows 120 across and is refused, as after unplugging a second screen.
    const bool shown = std::any_of(displays.begin(), displays.end(), [&bounds](const pelorin::Display& d) {
        const pelorin::Rectangle<int> seen = bounds.getIntersection(d.userArea);
        return seen.width >= 200 && seen.height >= 120;
    });
    if (displays.empty() || bounds.width < 600 || bounds.height < 400 || !shown)
        return std::nullopt;
    return bounds;
}

void MainComponent::saveWorkspaces(const std::string& name)
{
    // An existing workspace of the same name is replaced, and the whole list is written again, not
    // just this entry.
    savedWorkspaces[name] = captureLayout();
    Var list = Var::array();
    for (const auto& [saved, layout] : savedWorkspaces) {
        Var element = layoutToVar(layout);
        element.set("name", saved);
        list.append(std::move(element));
    }
    const std::string path = workspacesFilePath();
    const pelorin::File target(path);
    // Set when loadWorkspaces could not parse the file. The path is compared too, because the
    // environment variable may name another file by now.
    if (!unreadableWorkspaces_.empty() && unreadableWorkspaces_ == path) {
        // What could not be read may still hold the user's workspaces: keep it beside the new file.
        if (target.isRegularFile() && !target.copyTo(pelorin::File(path + ".unreadable")))
            return;
        unreadableWorkspaces_.clear();
    }
    writeAtomically(path, prettyJson(list));
}

void MainComponent::loadWorkspaces()
{
    // Cleared first, so a missing or unreadable file leaves no workspaces from an earlier load.
    savedWorkspaces.clear();
    unreadableWorkspaces_.clear();
    const std::string path = workspacesFilePath();
    const std::optional<std::string> text = readSmallRegularFile(path);
    if (!text)
        return;
    const pelorin::JsonParseResult parsed = pelorin::parseJson(*text);
    if (!parsed.ok) {
        // Remembered so that the next saveWorkspaces copies this file aside before it writes over
        // it.
        unreadableWorkspaces_ = path;
        return;
    }
    // Elements without a name are skipped, and of two with the same name the later one wins.
    if (const Var::Array* elements = parsed.value.getArray())
        for (const Var& element : *elements)
            if (const std::string* name = element.get("name").getString(); name != nullptr && !name->empty())
                savedWorkspaces[*name] = layoutFromVar(element);
}

} // namespace lirvo
