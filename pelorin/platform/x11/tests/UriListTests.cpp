#include "pelorin/platform/x11/UriList.h"

#include <gtest/gtest.h>

namespace pelorin::x11 {
namespace {

using Paths = std::vector<std::string>;

TEST(UriList, OnlyThisMachinesFilesArriveAndNothingIsCutShort)
{
    struct Case {
        const char* list;
        Paths paths;
    };
    const Case cases[] = {
        {"file:///home/me/a%20b.mov\r\nfile:///tmp/c.wav\r\n", {"/home/me/a b.mov", "/tmp/c.wav"}},
        {"file://localhost/home/me/a.mov", {"/home/me/a.mov"}},
        {"file://LocalHost/x", {"/x"}},
        {"file://editbay/home/me/a.mov\n", {"/home/me/a.mov"}},
        {"file://EDITBAY/a", {"/a"}},
        // Another machine's file is not the local file of the same path.
        {"file://server/share/a.mov\nfile:///b.mov", {"/b.mov"}},
        // A NUL would end the path early and name another file.
        {"file:///home/me/a.mov%00.txt\nfile:///ok", {"/ok"}},
        {"# comment\nhttp://example.com/a.mov\nfile:nothing\nfile://hostonly\n\n", {}},
        {"file:///caf%C3%A9/%41%4a%zz%4", {"/café/AJ%zz%4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(localPathsFromUriList(c.list, "editbay"), c.paths);
    }
    // Without a known host name only the two local forms count.
    EXPECT_EQ(localPathsFromUriList("file://editbay/a\nfile:///b", ""), (Paths {"/b"}));
    EXPECT_FALSE(localHostName().empty());
}

} // namespace
} // namespace pelorin::x11
