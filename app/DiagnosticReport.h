#pragma once

#include "pelorin/core/File.h"
#include "pelorin/core/ZipWriter.h"

#include <string>
#include <string_view>

namespace lirvo {

class Editor;

// The display, audio and rendering lines of the report; the log gets them once at start-up. The
// process environment is never part of it: it holds the users' API keys.
std::string environmentText(const Editor& editor);
// Build, machine, set-up and open project; files are named by their names only, never their folders.
std::string diagnosticReportText(const Editor& editor);
// Adds the file under `entryName` when it is a regular file that is no link.
void addFileIfPresent(pelorin::ZipWriter& zip, const pelorin::File& file, std::string_view entryName);
// Writes the report archive: the text, both logs, "stderr.txt", "crash.txt" and the three newest dumps of
// the log folder. Empty on success, else the message to show. The archive is written beside the
// destination and moved over it, so a failure never leaves a cut archive over an older one.
std::string writeDiagnosticReport(const Editor& editor, const pelorin::File& destination);

} // namespace lirvo
