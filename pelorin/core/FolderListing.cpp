#include "pelorin/core/FolderListing.h"

#include "pelorin/core/File.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/core/Wildcard.h"
#include "pelorin/platform/core/FileSystem.h"

#include <cstdint>
#include <set>
#include <utility>

namespace pelorin {

namespace {

// A link-following walk never goes deeper than this below its starting folder.
constexpr int kMaxLinkWalkDepth = 64;

struct Patterns {
    explicit Patterns(std::string_view wildcard)
    {
        splitTokens(wildcard, ";", "", list);
        for (std::string& pattern : list)
            pattern = trim(pattern);
    }
    bool match(std::string_view name) const
    {
        if (list.empty())
            return true;
        for (const std::string& pattern : list)
            if (matchesWildcard(name, pattern, true))
                return true;
        return false;
    }
    std::vector<std::string> list;
};

// Returns false when the report asked to stop.
bool scanFolder(const File& folder, const std::function<bool(const File&)>& report, int whatToFind,
                bool recursive, const Patterns& patterns)
{
    if ((whatToFind & (File::findFiles | File::findDirectories)) == 0)
        return true;
    bool goOn = true;
    platform::forEachFolderEntry(folder.getPath(), [&](std::string_view name) {
        const File child = folder.getChild(name);
        if ((whatToFind & File::ignoreHiddenFiles) != 0 && child.isHidden())
            return true;
        const bool isFolder = child.isFolder();
        const bool wanted = isFolder ? (whatToFind & File::findDirectories) != 0 : (whatToFind & File::findFiles) != 0;
        if (wanted && patterns.match(name) && !report(child)) {
            goOn = false;
            return false;
        }
        if (recursive && isFolder) {
            const auto own = platform::statusOf(child.getPath(), false);
            if (own && !own->isSymbolicLink && !scanFolder(child, report, whatToFind, true, patterns)) {
                goOn = false;
                return false;
            }
        }
        return true;
    });
    return goOn;
}

struct LinkWalk {
    int whatToFind;
    Patterns patterns;
    File::FollowSymlinks follow;
    std::vector<File> results;
    // The real folders (device, inode) this walk has entered. Each is scanned once, whichever path
    // reaches it: links to one folder from many places (a diamond of links, repeated level after level)
    // would otherwise multiply the scans exponentially, and a link to an ancestor is just one more way in.
    std::set<std::pair<std::uint64_t, std::uint64_t>> entered;

    void walk(const File& folder, int depth)
    {
        if (depth > kMaxLinkWalkDepth)
            return;
        const auto status = platform::statusOf(folder.getPath(), true);
        if (!status || !entered.emplace(status->device, status->inode).second)
            return;
        scanFolder(folder, [this](const File& f) { results.push_back(f); return true; }, whatToFind, false, patterns);
        // Hidden folders are not walked when hidden entries are not wanted, as in the plain scan.
        const int folderFlags = File::findDirectories | (whatToFind & File::ignoreHiddenFiles);
        std::vector<File> children;
        scanFolder(folder, [&](const File& f) { children.push_back(f); return true; }, folderFlags, false, Patterns(""));
        for (const File& child : children) {
            if (follow == File::FollowSymlinks::no) {
                const auto own = platform::statusOf(child.getPath(), false);
                if (own && own->isSymbolicLink)
                    continue;
            }
            walk(child, depth + 1);
        }
    }
};

} // namespace

int splitTokens(std::string_view text, std::string_view breakCharacters, std::string_view quoteCharacters,
                std::vector<std::string>& tokens)
{
    if (text.empty())
        return 0;
    const std::size_t before = tokens.size();
    std::string token;
    char openQuote = 0;
    for (const char c : text) {
        if (openQuote != 0) {
            token += c;
            if (c == openQuote)
                openQuote = 0;
        } else if (quoteCharacters.find(c) != std::string_view::npos) {
            token += c;
            openQuote = c;
        } else if (breakCharacters.find(c) != std::string_view::npos) {
            tokens.push_back(std::move(token));
            token.clear();
        } else {
            token += c;
        }
    }
    tokens.push_back(std::move(token));
    return static_cast<int>(tokens.size() - before);
}

void File::scanChildren(const std::function<bool(const File&)>& report, int whatToFind, bool recursive,
                        std::string_view wildcard) const
{
    if (isEmpty())
        return;
    scanFolder(*this, report, whatToFind, recursive, Patterns(wildcard));
}

std::vector<File> File::findChildFiles(int whatToFind, bool recursive, std::string_view wildcard) const
{
    std::vector<File> results;
    scanChildren([&](const File& f) { results.push_back(f); return true; }, whatToFind, recursive, wildcard);
    return results;
}

std::vector<File> File::findChildFiles(int whatToFind, bool recursive, std::string_view wildcard,
                                       FollowSymlinks follow) const
{
    // Not recursive: nothing to follow, so it is the plain listing of this folder.
    if (!recursive || isEmpty())
        return findChildFiles(whatToFind, false, wildcard);
    LinkWalk walk {whatToFind, Patterns(wildcard), follow, {}, {}};
    walk.walk(*this, 0);
    return std::move(walk.results);
}

int File::getNumberOfChildFiles(int whatToFind, std::string_view wildcard) const
{
    int count = 0;
    scanChildren([&](const File&) { ++count; return true; }, whatToFind, false, wildcard);
    return count;
}

} // namespace pelorin
