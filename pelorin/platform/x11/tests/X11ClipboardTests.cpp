/*
 * Checks that clipboard text passes between this process and other X clients, which run as real
 * xclip and python-xlib processes. A foreign owner runs on a background thread, because it has to
 * stay alive while the test thread asks it for text. The fixture polls the selection before a test
 * reads from it, and joins the background owner at the end. The cases cover size, text types,
 * silent or refusing owners, failed claims, closed windows and a missing display.
 */
#include "pelorin/platform/x11/tests/X11TestSupport.h"

#include "pelorin/platform/x11/X11Clipboard.h"
#include "testsupport/TestPaths.h"

#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace pelorin::x11::testing {
namespace {

class X11ClipboardTest : public X11Test {
protected:
    void TearDown() override
    {
        // The flag is static and would carry over into the next test. The owner is waited for
        // before the base class tears down, and only when one was started, since waiting on an
        // empty future is undefined.
        X11Clipboard::failClaimsForTests(false);
        if (owner.valid())
            owner.wait();
        X11Test::TearDown();
    }

    // Another client owns the clipboard with this text until it has answered one request.
    void otherOwnerHolds(const std::string& text)
    {
        // With -quiet xclip stays in the foreground, so the future lasts as long as the ownership
        // does. The timeout bounds it if nobody ever asks.
        owner = std::async(std::launch::async, [text] {
            return runProcess({"timeout", "10", "xclip", "-quiet", "-loops", "1", "-selection", "clipboard", "-i"}, text);
        });
        waitForForeignOwner();
    }

    // Runs a python-xlib owner script in the background.
    void pythonOwner(const std::string& script)
    {
        owner = std::async(std::launch::async,
                           [script] { return runProcess({"timeout", "10", lirvo::testing::python3(), "-c", script}); });
        waitForForeignOwner();
    }

    void waitForForeignOwner()
    {
        // Owned when xclip can list its targets; without an owner it fails at once.
        for (int i = 0; i < 100; ++i) {
            // A script that exits with an error counts as no owner yet, just like a printed 0. The
            // sleeps alone allow two seconds in all.
            const auto r = runProcess({lirvo::testing::python3(), "-c",
                                       "from Xlib import display\nd=display.Display()\n"
                                       "print(d.get_selection_owner(d.intern_atom('CLIPBOARD')).id)"});
            if (r.exitCode == 0 && r.out != "0\n")
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // FAIL leaves only this helper; the calling test carries on with the failure recorded.
        FAIL() << "no other owner took the clipboard";
    }

    std::string xclipOut(const std::string& target = "UTF8_STRING")
    {
        return tool({"xclip", "-selection", "clipboard", "-o", "-t", target}).out;
    }

    // Assigning a new std::async future over an unfinished one blocks until the old one ends, so
    // tests wait for an owner before starting the next.
    std::future<lirvo::testing::ProcessResult> owner;
};

TEST_F(X11ClipboardTest, TextTravelsBothWaysWhateverItsSize)
{
    const std::string big = [] {
        std::string s;
        // Each line ends with the offset at which it starts, so a lost, repeated or swapped piece
        // changes the text.
        while (s.size() < 1024 * 1024)
            s += "Ağaç ğüşİı € 😀 " + std::to_string(s.size()) + "\n";
        return s;
    }();
    for (const std::string& text : {std::string("Ağaç ğüşİı € 😀"), big}) {
        SCOPED_TRACE(text.size());
        ASSERT_TRUE(X11Clipboard::copyText(text));
        EXPECT_EQ(X11Clipboard::getText(), text) << "our own text comes from memory";
        EXPECT_EQ(xclipOut(), text);

        // The added mark makes the foreign text differ from ours, so an answer still taken from
        // memory would fail.
        otherOwnerHolds(text + "!");
        EXPECT_EQ(X11Clipboard::getText(), text + "!");
        owner.wait();
    }
}

TEST_F(X11ClipboardTest, TargetsListTheTextTypesAndStringIsLatin1)
{
    ASSERT_TRUE(X11Clipboard::copyText("çay € ok"));
    const std::string targets = xclipOut("TARGETS");
    for (const char* t : {"TARGETS", "UTF8_STRING", "STRING", "TEXT"})
        EXPECT_NE(targets.find(t), std::string::npos) << targets;
    // ç is the single byte E7 in Latin-1, and €, which Latin-1 lacks, becomes a question mark. The
    // literal is split because the a after E7 would be read as another hex digit.
    EXPECT_EQ(xclipOut("STRING"), "\xE7" "ay ? ok");
    EXPECT_EQ(xclipOut("TEXT"), "çay € ok");
}

TEST_F(X11ClipboardTest, OwnersWithoutTextOrWithoutAnAnswerGiveNothingWithinASecond)
{
    // Offers only a picture: both text requests are refused.
    pythonOwner(R"(
from Xlib import display, X, Xatom
from Xlib.protocol import event
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, 0)
w.set_selection_owner(d.intern_atom('CLIPBOARD'), X.CurrentTime)
d.sync()
for _ in range(2):
    e = d.next_event()
    if e.type == X.SelectionRequest:
        e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                               target=e.target, property=0))
        d.flush()
)");
    EXPECT_EQ(X11Clipboard::getText(), "");
    owner.wait();

    // Never answers; the loop keeps serving other work meanwhile.
    pythonOwner(R"(
import time
from Xlib import display, X
d = display.Display()
w = d.screen().root.create_window(0, 0, 1, 1, 0, 0)
w.set_selection_owner(d.intern_atom('CLIPBOARD'), X.CurrentTime)
d.sync()
time.sleep(6)
)");
    // Starting at 1, the descriptor is readable at once. The read sets it back to 0, so the
    // callback counts exactly one run.
    const int fd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    int served = 0;
    loop.addFileDescriptor(fd, [&] {
        std::uint64_t v = 0;
        if (::read(fd, &v, sizeof v) == sizeof v)
            ++served;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(X11Clipboard::getText(), "");
    const auto waited = std::chrono::steady_clock::now() - start;
    loop.removeFileDescriptor(fd);
    ::close(fd);
    // Its second, which a loaded machine only lengthens; the bound tells it from a wait for the owner.
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    // The lower bound shows that the silent owner was really waited for and not given up on at
    // once.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_EQ(served, 1);
}

TEST_F(X11ClipboardTest, AFailedClaimLeavesThePreviousOwnersText)
{
    otherOwnerHolds("the user's text");
    X11Clipboard::failClaimsForTests(true);
    EXPECT_FALSE(X11Clipboard::copyText("lost"));
    // The failed copy must not leave "lost" behind as our own text; this read has to reach xclip.
    EXPECT_EQ(X11Clipboard::getText(), "the user's text");
}

TEST_F(X11ClipboardTest, TextCopiedInAGoneWindowStillPastes)
{
    {
        RecordingListener listener;
        X11View view({}, &listener);
        ASSERT_TRUE(X11Clipboard::copyText("from a closed window"));
    }
    // The view is already destroyed here, so the clipboard's text cannot depend on that window.
    EXPECT_EQ(xclipOut(), "from a closed window");
}

TEST_F(X11ClipboardTest, WithoutADisplayCopyingDoesNothingAndPastingIsEmpty)
{
    X11Connection::closeForTests();
    // Copied before unsetenv, after which the pointer from getenv may no longer be valid.
    const std::string kept = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    EXPECT_FALSE(X11Clipboard::copyText("nowhere"));
    EXPECT_EQ(X11Clipboard::getText(), "");
    setenv("DISPLAY", kept.c_str(), 1);
    // Two calls without a display leave a single log entry.
    EXPECT_EQ(log.size(), 1u);
}

} // namespace
} // namespace pelorin::x11::testing
