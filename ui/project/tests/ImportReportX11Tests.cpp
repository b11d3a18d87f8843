// The report's two ways out of the program: the clipboard and the file manager.
#include "ui/project/ImportReport.h"

#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "ui/widgets/FlatButton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

namespace lirvo {
namespace {

using lirvo::testing::runProcess;

class ImportReportOnX11 : public pelorin::native::X11PeerTest {};

// The records vary which fields are filled: one has a type and a message with a blank line, one
// has no advice, and one path holds a two-byte letter. The last path lies outside the given
// folder.
std::vector<ImportFailure> threeFailures(const std::string& folder)
{
    ImportFailure empty;
    empty.kind = ImportFailure::empty;
    empty.path = folder + "/broken.mov";
    empty.problem = "The file is empty (0 bytes).";
    empty.advice = "Copy the file again.";
    ImportFailure odd;
    odd.kind = ImportFailure::unsupportedType;
    odd.path = folder + "/notes é.xyz";
    odd.size = 1500000;
    odd.detectedType = "ZIP archive";
    odd.problem = "Not a media file.";
    odd.decoderMessage = "first line\n\nthird line";
    odd.advice = "Import a movie, a picture or a sound.";
    ImportFailure gone;
    gone.kind = ImportFailure::missing;
    gone.path = "/mnt/share/gone.mov";
    gone.problem = "The file is not there.";
    return {empty, odd, gone};
}

// What a reader of the fields would write: rebuilt by an independent script, not by the code under test.
std::string detailsByScript(const std::vector<ImportFailure>& failures)
{
    // Values are sent as byte length, colon, bytes, for example "11:ZIP archive", so colons and
    // line breaks inside them need no escaping. The script reads eight values per failure, so the
    // order here must match the order it unpacks.
    std::ostringstream fields;
    for (const ImportFailure& f : failures)
        for (const std::string& value : {f.path, std::to_string(f.size), f.detectedType, f.videoCodec, f.audioCodec,
                                         f.problem, f.decoderMessage, f.advice})
            fields << value.size() << ':' << value;
    // Type, codec and message lines are left out when empty, but Problem and Suggestion are
    // written regardless, so the record without advice ends in a bare "Suggestion: ". The size is
    // the plain byte count, not the rounded text of the cards.
    const char* script = R"(
import os, sys
data = sys.stdin.buffer.read()
values = []
while data:
    n, _, data = data.partition(b':')
    values.append(data[:int(n)].decode('utf-8')); data = data[int(n):]
blocks = []
for i in range(0, len(values), 8):
    path, size, kind, video, audio, problem, message, advice = values[i:i + 8]
    text = 'File: %s\nFolder: %s\nSize: %s bytes\n' % (os.path.basename(path), os.path.dirname(path), size)
    for label, value in (('Detected type', kind), ('Video codec', video), ('Audio codec', audio)):
        if value: text += '%s: %s\n' % (label, value)
    text += 'Problem: %s\n' % problem
    if message: text += 'Decoder message: %s\n' % message
    text += 'Suggestion: %s\n' % advice
    blocks.append(text)
sys.stdout.buffer.write('\n'.join(blocks).encode('utf-8'))
)";
    return runProcess({"/usr/bin/python3", "-c", script}, fields.str()).out;
}

TEST_F(ImportReportOnX11, CopyDetailsPutsTheReportOnTheClipboard)
{
    if (runProcess({"sh", "-c", "command -v xclip"}).exitCode != 0)
        GTEST_SKIP() << "xclip is not installed";
    const std::vector<ImportFailure> failures = threeFailures("/home/me/Videos");
    ImportErrorView view(failures);
    view.copyButton->onClick();
    EXPECT_EQ(view.status, "Copied");
    // The program answers the selection request while xclip waits for it.
    auto read = std::async(std::launch::async,
                           [] { return runProcess({"xclip", "-selection", "clipboard", "-o"}).out; });
    // The future is polled with a zero wait so that this thread keeps handling X events. Calling
    // get() first would block the thread that has to answer xclip, and neither side would finish.
    ASSERT_TRUE(pumpUntil([&] { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000));
    const std::string pasted = read.get();
    // The first comparison shows that the text crosses the clipboard unchanged, the second that
    // its format is right.
    EXPECT_EQ(pasted, importFailureDetails(failures));
    EXPECT_EQ(pasted, detailsByScript(failures));
}

TEST_F(ImportReportOnX11, ShowInFolderRevealsTheFirstFileThatExists)
{
    lirvo::testing::ScratchFolder scratch;
    const pelorin::File log = scratch.write("gdbus.log", "");
    const pelorin::File stub = scratch.write("bin/gdbus", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                                                              log.getPath() + "'\necho '()' \n");
    ::chmod(stub.getPath().c_str(), 0755);
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (stub.getParent().getPath() + ":" + oldPath).c_str(), 1);

    // The space and the # must be escaped in a file URI, as %20 and %23; a bare # would start a
    // fragment.
    const pelorin::File there = scratch.write("day 1/clip #1.mov", "x");
    std::vector<ImportFailure> failures = threeFailures(there.getParent().getPath());
    std::swap(failures[0], failures[2]); // the missing one first: it is passed over
    failures[1].path = there.getPath();
    ImportErrorView view(failures);
    view.showButton->onClick();
    // Read right after the click without pumping messages, so the test relies on the command
    // having finished when onClick returns.
    std::ifstream in(log.getPath());
    std::stringstream logged;
    logged << in.rdbuf();
    ::setenv("PATH", oldPath.c_str(), 1);
    EXPECT_NE(logged.str().find("org.freedesktop.FileManager1.ShowItems"), std::string::npos) << logged.str();
    // The closing quote and bracket show that this file is the last entry in the list passed on.
    EXPECT_NE(logged.str().find("day%201/clip%20%231.mov']"), std::string::npos) << logged.str();
}

} // namespace
} // namespace lirvo
