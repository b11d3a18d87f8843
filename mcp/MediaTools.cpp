// Media and project tools: importing and removing media, saving, opening and starting projects.

#include "editor/Editor.h"
#include "mcp/ProjectViews.h"
#include "mcp/ToolArgs.h"
#include "mcp/ToolRegistrar.h"
#include "pelorin/imageformats/ImageFileFormat.h"

#include <fmt/format.h>

#include <set>

namespace lirvo::mcp {

using pelorin::Var;

namespace {

// Thrown for open_project and new_project alike. It names the argument an agent must pass, so it
// has to follow any renaming of discard_unsaved.
constexpr const char* kUnsaved = "The current project has unsaved changes (save it or pass discard_unsaved: true)";

// The import call hands back only errors, so new items are found by comparing the pool's ids
// before and after: with 1 and 2 there before and 1, 2 and 5 after, only 5 is reported as
// imported.
ToolResult importMedia(Editor& editor, const Var& args)
{
    // Must be filled before the import runs; taken afterwards, it would hold the new ids too and
    // nothing would count as imported.
    std::set<std::int32_t> before;
    for (const MediaItem& item : editor.mediaPool.list())
        before.insert(item.id);
    const Var& given = args.get("paths");
    std::vector<pelorin::File> paths;
    // Only an array names paths: a single text is no list of them.
    if (given.getArray() != nullptr)
        for (std::size_t i = 0; i < given.size(); ++i)
            paths.emplace_back(given.at(i).toStdString());
    const std::vector<std::string> errors = editor.importMedia(paths);

    Var imported = Var::array();
    for (const MediaItem& item : editor.mediaPool.list())
        if (!before.contains(item.id))
            imported.append(mediaView(item));
    // A path the project held already is named with what the new look at its file did, so that an agent
    // can tell "up to date" from "nothing happened".
    Var already = Var::array();
    for (const Editor::ImportRefresh& refresh : editor.importRefreshes) {
        Var entry = Var::makeObject({{"id", Var(refresh.mediaId)},
                                     {"path", Var(refresh.path)},
                                     {"state", Var(refresh.refreshed ? "refreshed" : "unchanged")}});
        if (refresh.refreshed)
            entry.set("changed", Var(refresh.change));
        already.append(std::move(entry));
    }
    Var errorList = Var::array();
    for (const std::string& error : errors)
        errorList.append(Var(error));
    // An error only when nothing at all came of the call. With one new file and one bad path,
    // imported and errors hold one entry each and the call succeeds, the error still listed.
    const bool failed = imported.size() == 0 && already.size() == 0 && errorList.size() > 0;
    ToolResult result = ToolResult::json(
        Var::makeObject({{"imported", imported}, {"already_in_project", already}, {"errors", errorList}}));
    // Marked on the result and not thrown, so that the agent still gets the JSON with the text of
    // each error.
    result.isError = failed;
    return result;
}

ToolResult removeMedia(Editor& editor, const Var& args)
{
    const std::int32_t id = intArg(args, "media_id", 0);
    // Looked up first, so that an unknown id is answered as an error and not with "Removed media".
    if (!editor.mediaPool.find(id))
        throw ToolError(fmt::format("media_id: No media with id {}", id));
    // As the tool's description promises an agent: the clips stay, offline, and undo brings the item back.
    editor.removeMediaKeepingClips(id);
    return ToolResult::text(fmt::format("Removed media {}", id));
}

// Settles the target path, then refuses if the file has changed on disk, and only then writes.
// These refusals are thrown before the editor's own save is reached, so nothing has been written
// by then.
ToolResult saveProject(Editor& editor, const Var& args)
{
    std::string path = isGiven(args, "path") ? stringArg(args, "path", "") : editor.projectPath.getPath();
    if (path.empty())
        throw ToolError("The project has no file yet: give a path");
    requireOutputPath("path", path);
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name. Cutting the folders off keeps a dot in them, as in "/tmp/a.b/cut", from being taken
    // for an extension. The view points into path and must not be used once the ending is
    // appended.
    const std::string_view name = std::string_view(path).substr(path.find_last_of('/') + 1);
    if (pelorin::fileNameExtension(name) != ".lirvo") {
        // Appended, not put in place of another ending: "/tmp/cut.mp4" becomes
        // "/tmp/cut.mp4.lirvo". That is another file than the one checked above, hence the second
        // check.
        path += ".lirvo";
        requireOutputPath("path", path);
    }
    const pelorin::File target(path);
    // No one can be asked here whether the other program's work may go: it stays, and the agent is told.
    if (const std::optional<ProjectFileChange> change = editor.projectFileChange(target))
        throw ToolError(fmt::format("{} has changed on disk since it was {} here: {}. It was not overwritten: "
                                    "give another path to save the project there",
                                    path, change->sinceSave ? "saved" : "opened", describeChange(*change)));
    const std::string error = editor.saveProject(target);
    if (!error.empty())
        throw ToolError(error);
    return ToolResult::text("Saved " + path);
}

void refuseUnsaved(const Editor& editor, const Var& args)
{
    // The flag matters only while there are unsaved changes; left out, it counts as false and the
    // call is refused.
    if (editor.modified && !boolArg(args, "discard_unsaved", false))
        throw ToolError(kUnsaved);
}

ToolResult openProject(Editor& editor, const Var& args)
{
    refuseUnsaved(editor, args);
    const std::string error = editor.openProject(pelorin::File(stringArg(args, "path", "")));
    if (!error.empty())
        throw ToolError(error);
    return ToolResult::json(projectView(editor));
}

ToolResult newProject(Editor& editor, const Var& args)
{
    refuseUnsaved(editor, args);
    editor.newProject();
    return ToolResult::json(projectView(editor));
}

} // namespace

// The property names in the schemas are the keys the functions above read from args, so the two
// must change together.
void registerMediaTools(ToolRegistrar& r)
{
    r.addTool("import_media", "Import media",
              "Import video, audio or image files (or every supported file in a folder) into the project. Returns "
              "the new media ids.",
              R"({"type":"object","properties":{"paths":{"type":"array","items":{"type":"string"},"minItems":1,"description":"absolute file or folder paths"}},"required":["paths"],"additionalProperties":false})",
              false, false, r.bind(importMedia));
    r.addTool("remove_media", "Remove media",
              "Remove a media item from the project (clips that use it stay, offline).",
              R"({"type":"object","properties":{"media_id":{"type":"integer"}},"required":["media_id"],"additionalProperties":false})",
              false, true, r.bind(removeMedia));
    r.addTool("save_project", "Save project", "Save the project (.lirvo). Without a path, saves to the current project file.",
              R"({"type":"object","properties":{"path":{"type":"string","description":"absolute path ending in .lirvo"}},"additionalProperties":false})",
              false, false, r.bind(saveProject));
    r.addTool("open_project", "Open project",
              "Open a .lirvo project, replacing the current one. Fails if there are unsaved changes unless "
              "discard_unsaved is true.",
              R"({"type":"object","properties":{"path":{"type":"string"},"discard_unsaved":{"type":"boolean","default":false}},"required":["path"],"additionalProperties":false})",
              false, true, r.bind(openProject));
    r.addTool("new_project", "New project",
              "Start an empty project. Fails if there are unsaved changes unless discard_unsaved is true.",
              R"({"type":"object","properties":{"discard_unsaved":{"type":"boolean","default":false}},"additionalProperties":false})",
              false, true, r.bind(newProject));
}

} // namespace lirvo::mcp
