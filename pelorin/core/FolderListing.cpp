#include "pelorin/core/FolderListing.h"

#include "pelorin/core/File.h"
#include "pelorin/core/TextConversion.h"
#include "pelorin/platform/core/FileSystem.h"

#include <algorithm>

namespace pelorin {

namespace {

// A link-following walk never goes deeper than this below its starting folder.
constexpr int kMaxLinkWalkDepth = 64;
// With FollowSymlinks::yes, how often one walk may enter a folder that is already its own ancestor.
// A single loop needs one entry per level (64), so this leaves room for a few loops; folders holding several links back to an ancestor
// would otherwise multiply into an endless walk (two such links: 2^64 folders).
constexpr int kMaxAncestorReentries = 256;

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

// Symbolic links in the existing part resolved, the rest normalised lexically.
std::string resolvedFolderPath(const File& folder)
{
    File existing = folder.getChild(".");
    std::vector<std::string> rest;
    while (!existing.isEmpty()) {
        if (const auto resolved = platform::resolvedPath(existing.getPath())) {
            File result(*resolved);
            for (auto it = rest.rbegin(); it != rest.rend(); ++it)
                result = result.getChild(*it);
            return result.getPath();
        }
        const File parent = existing.getParent();
        if (parent == existing)
            break;
        rest.push_back(existing.getFileName());
        existing = parent;
    }
    return folder.getChild(".").getPath();
}

struct LinkWalk {
    int whatToFind;
    Patterns patterns;
    File::FollowSymlinks follow;
    std::vector<File> results;
    std::vector<std::string> chain;
    int reentries = 0;

    void walk(const File& folder, int depth)
    {
        if (depth > kMaxLinkWalkDepth)
            return;
        const std::string resolved = resolvedFolderPath(folder);
        const bool onChain = std::find(chain.begin(), chain.end(), resolved) != chain.end();
        if (onChain && (follow == File::FollowSymlinks::noCycles || ++reentries > kMaxAncestorReentries))
            return;
        chain.push_back(resolved);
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
        chain.pop_back();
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
    LinkWalk walk {whatToFind, Patterns(wildcard), follow, {}, {}, 0};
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
