#include "pelorin/core/File.h"

#include "pelorin/core/Random.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/core/Hex.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/core/ProcessSpawner.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>

namespace pelorin {

namespace {

// The targets whose own temporary name a write of this program holds right now.
std::mutex ownNamesMutex;
std::set<std::string>& ownNamesInUse()
{
    static std::set<std::string> names;
    return names;
}

// How long reveal waits for the desktop's file-manager service to answer before opening the folder.
constexpr const char* kFileManagerTimeoutSeconds = "5";

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string homePath()
{
    std::string home = environment("HOME");
    return home.empty() ? platform::homeFromUserDatabase() : home;
}

// Joins `rest` after one separator; an absolute `rest` replaces `base`.
std::string joinPath(const std::string& base, std::string_view rest)
{
    if (!rest.empty() && rest.front() == '/')
        return std::string(rest);
    if (base.empty())
        return std::string(rest);
    std::string joined = base;
    if (joined.back() != '/')
        joined += '/';
    joined += rest;
    return joined;
}

// Lexical normalisation: "." dropped, ".." removes the component before it, separators collapse.
std::string normalise(std::string_view path)
{
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part); // a relative path may climb above its start; a root may not
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            result += '/';
        result += parts[i];
    }
    return result;
}

std::string withoutTrailingSeparators(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The XDG base-directory variables, with their documented defaults below $HOME.
std::string xdgBase(const char* variable, const char* defaultBelowHome)
{
    const std::string value = environment(variable);
    if (!value.empty() && value.front() == '/')
        return value;
    const std::string home = homePath();
    return home.empty() ? std::string() : joinPath(home, defaultBelowHome);
}

// A user folder: its variable in the environment, else in user-dirs.dirs, else $HOME/<fallback>.
std::string xdgUserFolder(const char* variable, const char* fallbackName)
{
    const std::string home = homePath();
    std::string value = environment(variable);
    if (value.empty()) {
        const File config(joinPath(xdgBase("XDG_CONFIG_HOME", ".config"), "user-dirs.dirs"));
        if (const auto bytes = config.readBytes()) {
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            const std::string key = std::string(variable) + "=";
            std::size_t lineStart = 0;
            while (lineStart < text.size()) {
                std::size_t lineEnd = text.find('\n', lineStart);
                if (lineEnd == std::string_view::npos)
                    lineEnd = text.size();
                const std::string line = trim(text.substr(lineStart, lineEnd - lineStart));
                if (line.starts_with(key)) {
                    std::string_view raw = std::string_view(line).substr(key.size());
                    if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"')
                        raw = raw.substr(1, raw.size() - 2);
                    value = std::string(raw);
                }
                lineStart = lineEnd + 1;
            }
        }
    }
    if (value.starts_with("$HOME"))
        value = home + value.substr(5);
    if (!value.empty() && value.front() == '/')
        return withoutTrailingSeparators(value);
    return home.empty() ? std::string() : joinPath(home, fallbackName);
}

std::string firstOfList(const std::string& list, const char* fallback)
{
    const std::string first = list.substr(0, list.find(':'));
    return !first.empty() && first.front() == '/' ? first : std::string(fallback);
}

} // namespace

File::File(std::string_view utf8Path)
{
    if (!utf8Path.empty() && utf8Path.front() == '~') {
        if (utf8Path.size() == 1) {
            path_ = homePath();
            return;
        }
        if (utf8Path[1] == '/') {
            path_ = utf8Path.size() == 2 ? homePath() : joinPath(homePath(), utf8Path.substr(2));
            return;
        }
    }
    path_ = std::string(utf8Path);
}

File File::specialFolder(SpecialFolder which)
{
    std::string path;
    switch (which) {
    case SpecialFolder::home: path = homePath(); break;
    case SpecialFolder::documents: path = xdgUserFolder("XDG_DOCUMENTS_DIR", "Documents"); break;
    case SpecialFolder::desktop: path = xdgUserFolder("XDG_DESKTOP_DIR", "Desktop"); break;
    case SpecialFolder::music: path = xdgUserFolder("XDG_MUSIC_DIR", "Music"); break;
    case SpecialFolder::videos: path = xdgUserFolder("XDG_VIDEOS_DIR", "Videos"); break;
    case SpecialFolder::pictures: path = xdgUserFolder("XDG_PICTURES_DIR", "Pictures"); break;
    case SpecialFolder::downloads: path = xdgUserFolder("XDG_DOWNLOAD_DIR", "Downloads"); break;
    case SpecialFolder::roamingAppData: path = xdgBase("XDG_CONFIG_HOME", ".config"); break;
    case SpecialFolder::localAppData: path = xdgBase("XDG_DATA_HOME", ".local/share"); break;
    case SpecialFolder::programData: path = firstOfList(environment("XDG_CONFIG_DIRS"), "/etc/xdg"); break;
    case SpecialFolder::temp: {
        const std::string tmp = environment("TMPDIR");
        path = !tmp.empty() && tmp.front() == '/' ? tmp : std::string("/tmp");
        if (path.back() != '/')
            path += '/';
        break;
    }
    case SpecialFolder::executableFile:
    case SpecialFolder::applicationFile:
    case SpecialFolder::hostExecutableFile: path = platform::executablePath(); break;
    case SpecialFolder::moduleFile:
        path = platform::modulePathContaining(reinterpret_cast<const void*>(&File::specialFolder));
        break;
    case SpecialFolder::programFiles: path = "/usr"; break;
    case SpecialFolder::commonProgramFiles: path = "/usr/lib"; break;
    }
    File result;
    result.path_ = path;
    return result;
}

std::string_view File::nameOfPath(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string File::getFileName() const
{
    const std::string trimmed = withoutTrailingSeparators(path_);
    if (trimmed == "/")
        return {};
    const std::size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

File File::getParent() const
{
    const std::string trimmed = withoutTrailingSeparators(path_);
    const std::size_t slash = trimmed.rfind('/');
    File parent;
    if (slash == std::string::npos)
        return parent;
    parent.path_ = slash == 0 ? std::string("/") : trimmed.substr(0, slash);
    return parent;
}

File File::getChild(std::string_view relativePath) const
{
    if (relativePath.empty())
        return *this;
    File child;
    child.path_ = normalise(joinPath(path_, relativePath));
    return child;
}

File File::getSibling(std::string_view name) const { return getParent().getChild(name); }

std::FILE* File::openStdio(const char* mode) const
{
    if (path_.empty() || mode == nullptr)
        return nullptr;
    // 'e' keeps the descriptor out of programs we start (reveal), which would otherwise hold it open.
    const std::string withCloseOnExec = std::string(mode) + "e";
    return std::fopen(path_.c_str(), withCloseOnExec.c_str());
}

bool File::exists() const { return platform::statusOf(path_, true).has_value(); }

bool File::isFolder() const
{
    const auto status = platform::statusOf(path_, true);
    return status && status->isFolder;
}

bool File::isRegularFile() const
{
    const auto followed = platform::statusOf(path_, true);
    if (!followed || followed->isFolder)
        return false;
    const auto own = platform::statusOf(path_, false);
    return own && !own->isSymbolicLink;
}

bool File::isHidden() const
{
    return getFileName().starts_with('.') && platform::statusOf(path_, false).has_value();
}

std::uint64_t File::getSize() const
{
    const auto status = platform::statusOf(path_, true);
    return status ? status->size : 0;
}

Time File::getLastWriteTime() const
{
    const auto status = platform::statusOf(path_, true);
    return Time(status ? status->lastWriteMs : 0);
}

std::optional<std::string> File::createFolders(FileAccess access) const
{
    if (isFolder())
        return std::nullopt;
    if (path_.empty())
        return std::string("error");
    // Create each component from the root down; components that exist already are passed over.
    const std::string full = withoutTrailingSeparators(path_);
    int lastError = 0;
    std::size_t next = full.front() == '/' ? 1 : 0;
    for (;;) {
        const std::size_t slash = full.find('/', next);
        const std::string prefix = full.substr(0, slash);
        if (!prefix.empty() && !File(prefix).isFolder()) {
            const int error = platform::makeFolder(prefix, access == FileAccess::ownerOnly);
            if (error != 0 && !platform::errorIsAlreadyExists(error))
                lastError = error;
        }
        if (slash == std::string::npos)
            break;
        next = slash + 1;
    }
    if (isFolder())
        return std::nullopt; // created here, or by someone else meanwhile
    std::string text = lastError != 0 ? platform::errorText(lastError) : std::string();
    return text.empty() ? std::string("error") : text;
}

bool File::remove() const
{
    const auto own = platform::statusOf(path_, false);
    if (!own)
        return true;
    if (own->isFolder)
        return platform::removeFolder(path_);
    return platform::removeNonFolder(path_); // a file, or a link (never its target)
}

bool File::copyTo(const File& destination) const
{
    if (!isRegularFile() || destination.isEmpty())
        return false;
    destination.getParent().createFolders();
    return platform::copyFileContents(path_, destination.path_);
}

std::optional<std::vector<std::uint8_t>> File::readBytes() const
{
    if (isFolder())
        return std::nullopt;
    std::FILE* in = openStdio("rb");
    if (in == nullptr)
        return std::nullopt;
    long length = -1;
    if (std::fseek(in, 0, SEEK_END) == 0)
        length = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    std::vector<std::uint8_t> bytes(length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), in);
    const bool failed = std::ferror(in) != 0 || got != bytes.size() || length < 0;
    std::fclose(in);
    if (failed)
        return length <= 0 ? std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>()) : std::nullopt;
    return bytes;
}

bool File::replaceContents(const void* data, std::size_t count, FileAccess access, LinkAtTarget links) const
{
    if (path_.empty())
        return false;
    getParent().createFolders(access); // a failure shows when the temporary file cannot be made
    TempFile temp(*this, access, links);
    return temp.write(data, count) && temp.replaceTarget();
}

bool File::appendBytes(const void* data, std::size_t count) const
{
    bool tooLarge = false;
    return appendBytesBelow(data, count, 0, tooLarge);
}

bool File::appendBytesBelow(const void* data, std::size_t count, std::uint64_t limit, bool& tooLarge) const
{
    // One open, one write, one checked close; the folders are made only when the first try finds them missing.
    auto result = platform::appendToFile(path_, data, count, limit);
    if (result == platform::AppendResult::missingFolder && !getParent().createFolders())
        result = platform::appendToFile(path_, data, count, limit);
    tooLarge = result == platform::AppendResult::tooLarge;
    return result == platform::AppendResult::written;
}

bool File::appendText(std::string_view text) const { return appendBytes(text.data(), text.size()); }

std::string File::urlEncodedPath(std::string_view path)
{
    constexpr const char* kHexDigits = "0123456789ABCDEF"; // RFC 3986 asks for upper-case escapes
    std::string encoded;
    encoded.reserve(path.size());
    for (const char byte : path) {
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                           || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            encoded += byte;
        } else {
            encoded += '%';
            encoded += kHexDigits[c >> 4];
            encoded += kHexDigits[c & 0xF];
        }
    }
    return encoded;
}

std::vector<std::vector<std::string>> File::revealCommands(const std::string& absolutePath, bool isFolderPath)
{
    // Every byte outside the unreserved set escaped, so no quote or blank can reach the GVariant text
    // that gdbus parses.
    std::string uri = "file://";
    uri += urlEncodedPath(absolutePath);
    std::string folder = absolutePath;
    if (!isFolderPath) {
        File parent = File(absolutePath).getParent();
        folder = parent.isEmpty() ? std::string("/") : parent.getPath();
    }
    return {
        {"gdbus", "call", "--session", "--timeout", kFileManagerTimeoutSeconds, "--dest",
         "org.freedesktop.FileManager1", "--object-path", "/org/freedesktop/FileManager1", "--method",
         "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", ""},
        {"xdg-open", folder},
    };
}

bool File::reveal() const
{
    return reveal([](const std::vector<std::string>& argv, bool wait) { return platform::spawnProcess(argv, wait); });
}

bool File::reveal(const ProcessLauncher& launcher) const
{
    if (path_.empty())
        return false;
    std::string absolute = path_;
    if (absolute.front() != '/') {
        const std::string cwd = platform::currentFolder();
        if (cwd.empty())
            return false;
        absolute = joinPath(cwd, absolute);
    }
    absolute = withoutTrailingSeparators(normalise(absolute));
    const auto status = platform::statusOf(absolute, true);
    if (!status)
        return false;
    const auto commands = revealCommands(absolute, status->isFolder);
    // The file-manager service answers at once; xdg-open is only started, nothing waits for the browser.
    if (launcher(commands[0], true) == 0)
        return true;
    return launcher(commands[1], false) == 0;
}

TempFile::TempFile(const File& target, FileAccess access, LinkAtTarget links)
    : target_(target), ownerOnly_(access == FileAccess::ownerOnly), followLinks_(links == LinkAtTarget::writtenThrough)
{
}

TempFile::~TempFile()
{
    if (created_)
        temp_.remove();
    releaseOwnName();
}

File TempFile::nameFor(const File& target)
{
    std::string name = ".";
    name += target.getFileName();
    name += ".tmp";
    return target.getSibling(name);
}

File TempFile::nameFor(const File& target, std::uint32_t number)
{
    // Built by appending: g++ 12 at -O3 misreads "." + name as an overlapping copy (-Wrestrict).
    std::string name = ".";
    name += target.getFileName();
    name += '.';
    name += toHex(number, 8);
    name += ".tmp";
    return target.getSibling(name);
}

int TempFile::createOwnName()
{
    {
        const std::lock_guard<std::mutex> lock(ownNamesMutex);
        if (!ownNamesInUse().insert(destination_.getPath()).second)
            return -1;
    }
    holdsOwnName_ = true;
    temp_ = nameFor(destination_);
    bool clash = false;
    int descriptor = platform::createExclusive(temp_.getPath(), clash, ownerOnly_);
    if (descriptor < 0 && clash) {
        // What is there is left from a write that did not finish (no write of this program holds the
        // name). Removing it removes a planted link itself, never what it points to.
        if (platform::removeNonFolder(temp_.getPath()))
            descriptor = platform::createExclusive(temp_.getPath(), clash, ownerOnly_);
    }
    if (descriptor < 0)
        releaseOwnName();
    return descriptor;
}

void TempFile::releaseOwnName()
{
    if (!holdsOwnName_)
        return;
    holdsOwnName_ = false;
    const std::lock_guard<std::mutex> lock(ownNamesMutex);
    ownNamesInUse().erase(destination_.getPath());
}

bool TempFile::write(const void* data, std::size_t count)
{
    if (target_.isEmpty() || created_)
        return false;
    // Beside the file a link names, so that the rename replaces that file and leaves the link.
    const std::optional<std::string> behind =
        followLinks_ ? platform::pathBehindLinks(target_.getPath()) : std::optional<std::string>(target_.getPath());
    if (!behind)
        return false;
    destination_ = File(*behind);
    int descriptor = createOwnName();
    // Otherwise a name is taken only by creating the file exclusively, so a clash (or a planted link)
    // just draws another number; other failures end the attempt.
    constexpr int kNameAttempts = 100; // a clash is vanishingly rare; this only bounds a broken folder
    for (int attempt = 0; attempt < kNameAttempts && descriptor < 0; ++attempt) {
        temp_ = nameFor(destination_, static_cast<std::uint32_t>(Random::forThisThread().next()));
        bool clash = false;
        descriptor = platform::createExclusive(temp_.getPath(), clash, ownerOnly_);
        if (descriptor < 0 && !clash)
            return false;
    }
    if (descriptor < 0)
        return false;
    created_ = true;
    // A private file stays private when saved. Set on the descriptor, before the rename, so that the
    // file never stands at its path with wider access. Secrets are owner-only whatever was there.
    if (!ownerOnly_)
        keptMode_ = platform::keepModeOf(descriptor, destination_.getPath());
    const bool written = count == 0 || platform::writeAll(descriptor, data, count);
    const bool closed = platform::syncAndClose(descriptor);
    return written && closed;
}

bool TempFile::replaceTarget()
{
    if (!created_ || destination_.isEmpty() || !temp_.isRegularFile())
        return false;
    // A file its owner may not write was kept writable until now, for whatever fills it after write().
    constexpr std::uint32_t kOwnerWrite = 0200;
    if (keptMode_ && (*keptMode_ & kOwnerWrite) == 0)
        platform::setModeOf(temp_.getPath(), *keptMode_);
    // A failed rename leaves the old target whole; copying over it instead could leave it cut short.
    if (!platform::renameReplacing(temp_.getPath(), destination_.getPath()))
        return false;
    created_ = false;
    // The new contents are already in place; a failed folder sync only weakens durability after a crash.
    const File folder = destination_.getParent();
    platform::syncFolder(folder.isEmpty() ? std::string(".") : folder.getPath());
    return true;
}

std::string lowerCaseExtension(const File& file)
{
    const std::string name = file.getFileName();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string extension = name.substr(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::string legalFileName(std::string_view name)
{
    constexpr std::size_t maximumBytes = 200;
    std::string out;
    out.reserve(std::min(name.size(), maximumBytes + 4));
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f ? '_' : c);
    }
    if (!out.empty() && out.front() == '.')
        out.front() = '_';
    if (out.size() > maximumBytes) {
        std::size_t end = maximumBytes;
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80) // a continuation byte
            --end;
        out.resize(end);
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? std::string("Sequence") : out;
}

} // namespace pelorin
