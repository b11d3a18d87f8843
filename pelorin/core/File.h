#pragma once

#include "pelorin/core/Time.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

// A file-system path (UTF-8 bytes, '/' separated) and the file operations the framework needs.
// The path is kept as given: only getChild and getSibling normalise it, lexically.
// Who may use what a write creates: everyone the umask allows, or only the file's owner (for secrets).
enum class FileAccess { everyone, ownerOnly };
// What a replacement does with a symbolic link standing at the path it writes: writes the file the link
// names (a user's own link to a dotfiles folder), or replaces the link itself (a file in a folder others
// may write, where a planted link must not steer the write onto another file).
enum class LinkAtTarget { writtenThrough, replaced };

class File {
public:
    enum class SpecialFolder : int {
        home = 0,
        documents = 1,
        desktop = 2,
        music = 3,
        videos = 4,
        pictures = 5,
        downloads = 6,
        roamingAppData = 7,
        programData = 8,
        localAppData = 9,
        temp = 10,
        executableFile = 11,
        applicationFile = 12,
        moduleFile = 13,
        hostExecutableFile = 14,
        programFiles = 15,
        commonProgramFiles = 16,
    };

    // Runs a program given as an argv array. With `waitForExit` it returns the exit status, else 0
    // once the program was started; -1 when it could not be started.
    using ProcessLauncher = std::function<int(const std::vector<std::string>& argv, bool waitForExit)>;

    File() = default;
    // "~", "~/" and "~/rest" are taken relative to the home folder; anything else literally.
    explicit File(std::string_view utf8Path);

    static File specialFolder(SpecialFolder which);

    const std::string& getPath() const { return path_; }
    bool isEmpty() const { return path_.empty(); }
    std::string getFileName() const;
    // The text after a path's last "/" (all of it when there is none). "\\" is an ordinary character of a
    // name here, so "Take 1\\2.mov" is one name.
    static std::string_view nameOfPath(std::string_view path);
    File getParent() const;
    // An empty argument gives a copy; an absolute one replaces this path; the result is normalised.
    File getChild(std::string_view relativePath) const;
    File getSibling(std::string_view name) const;

    // Opens the path with the runtime's buffered I/O ("rb", "wb", "ab" ...); null on failure.
    std::FILE* openStdio(const char* mode) const;

    bool exists() const;
    bool isFolder() const;
    // Something that is not a folder exists here (links followed) and the path is not a link itself.
    bool isRegularFile() const;
    // Unix convention: the name begins with a dot (and something exists at the path).
    bool isHidden() const;
    std::uint64_t getSize() const;
    Time getLastWriteTime() const;

    // Creates the folder and its missing parents; the system's reason on failure.
    std::optional<std::string> createFolders(FileAccess access = FileAccess::everyone) const;
    // True when nothing is at the path afterwards. A link is removed, never its target.
    bool remove() const;
    bool copyTo(const File& destination) const;
    // The whole file; no value when it cannot be read (an empty file gives an empty vector).
    std::optional<std::vector<std::uint8_t>> readBytes() const;
    // Replaces the contents atomically: the old file stays whole unless the new one is fully on disk.
    // With ownerOnly the folders it makes and the file are closed to other users.
    bool replaceContents(const void* data, std::size_t count, FileAccess access = FileAccess::everyone,
                         LinkAtTarget links = LinkAtTarget::writtenThrough) const;
    bool appendBytes(const void* data, std::size_t count) const;
    // The same, unless the file is already larger than `limit` bytes (when above 0): then nothing is
    // written and `tooLarge` is set, so that the caller can cut the file first.
    bool appendBytesBelow(const void* data, std::size_t count, std::uint64_t limit, bool& tooLarge) const;
    bool appendText(std::string_view text) const;

    // Shows the item in the desktop's file manager, or opens its folder.
    bool reveal() const;
    bool reveal(const ProcessLauncher& launcher) const;
    // The path as it stands in a "file:" URL: every byte other than ASCII letters, digits and "-._~/"
    // written as "%XX" (upper-case hexadecimal).
    static std::string urlEncodedPath(std::string_view path);
    // The argv arrays reveal() tries in order, for an absolute, existing path.
    static std::vector<std::vector<std::string>> revealCommands(const std::string& absolutePath, bool isFolder);

    // What a listing reports (bits, combined with |).
    enum Find : int { findFiles = 1, findDirectories = 2, ignoreHiddenFiles = 4 };
    enum class FollowSymlinks : int { no = 0, yes = 1, noCycles = 2 };

    // The children whose names match one of the ";"-separated wildcard patterns (case ignored; an
    // empty wildcard matches everything), in the system's order; recursive walks are depth first.
    std::vector<File> findChildFiles(int whatToFind, bool recursive, std::string_view wildcard) const;
    // A walk that may enter linked folders, bounded in depth and, with noCycles, skipping a folder
    // already on the current line of ancestors.
    std::vector<File> findChildFiles(int whatToFind, bool recursive, std::string_view wildcard,
                                     FollowSymlinks follow) const;
    int getNumberOfChildFiles(int whatToFind, std::string_view wildcard) const;
    // The scan behind the listings: `report` answers false to stop the whole scan.
    void scanChildren(const std::function<bool(const File&)>& report, int whatToFind, bool recursive,
                      std::string_view wildcard) const;

    bool operator==(const File&) const = default;

private:
    std::string path_;
};

// The file name's extension with its dot, ASCII lower-cased ("CLIP.MOV" gives ".mov" in any locale);
// empty when there is none or the name only starts with a dot.
std::string lowerCaseExtension(const File& file);

// A name that stays one file in the chosen folder when a save dialog proposes it: "/", "\\" and control
// characters become "_", so does a leading ".", trailing blanks and dots go, at most 200 bytes cut on a
// UTF-8 character boundary; "Sequence" when nothing is left.
std::string legalFileName(std::string_view name);

// The temporary sibling a replacement writes before moving it into place; removed on destruction
// unless the move consumed it. A target that is a symbolic link is written through: the file at the end
// of its chain of links is replaced (made, when its folder exists) and every link stays as it was; with
// LinkAtTarget::replaced the link itself is replaced instead. The file replaced keeps its permission bits
// (and, where the process may, its owner and group); owner-only writes stay owner-only.
class TempFile {
public:
    explicit TempFile(const File& target, FileAccess access = FileAccess::everyone,
                      LinkAtTarget links = LinkAtTarget::writtenThrough);
    ~TempFile();

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const File& getFile() const { return temp_; }
    const File& getTarget() const { return target_; }
    // The target's own temporary name, "." + name + ".tmp", which every write to the target uses first.
    static File nameFor(const File& target);
    // The fallback names: "." + name + "." + eight hex digits + ".tmp".
    static File nameFor(const File& target, std::uint32_t number);

    // Creates the temporary file exclusively (never through a link) and writes, syncs and closes it.
    // A write killed part-way leaves the target's own temporary name behind, and the next write to the
    // target removes it and takes the name again, so killed writes leave at most one file. Only while
    // another write to the same target in this program holds that name is a numbered name drawn.
    bool write(const void* data, std::size_t count);
    // Moves the written file onto the target and syncs the folder.
    bool replaceTarget();
    // The file `replaceTarget` replaces: the target, or the file its links lead to. Known once written.
    const File& getDestination() const { return destination_; }

private:
    // Takes the target's own name for this write, when no other write of this program holds it.
    int createOwnName();
    void releaseOwnName();

    File temp_;
    File target_;
    File destination_;
    std::optional<std::uint32_t> keptMode_; // the permission bits of the file replaced
    bool ownerOnly_ = false;
    bool followLinks_ = true;
    bool created_ = false;
    bool holdsOwnName_ = false;
};

} // namespace pelorin
