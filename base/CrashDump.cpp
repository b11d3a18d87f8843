/*
 * Writes a small ELF core file of the crashing process that gdb can open, holding one thread's
 * registers, part of its stack and the dynamic linker's list of libraries. prepareCoreDump runs
 * ahead of time and stores what would be awkward to gather during a crash. In the handler,
 * readOwnMappings parses the process's memory map, and its result goes to moduleContaining, which
 * turns an address into a file and an offset, and to writeCoreDump. The working data lives in
 * static buffers, so nothing here allocates from the heap, but two threads must not use it at
 * once.
 */
#include "base/CrashDump.h"

#include <algorithm>
#include <asm/prctl.h>
#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/procfs.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <unistd.h>

namespace lirvo::crash {
namespace {

// The stack is copied from the stack pointer up to this many bytes: enough for gdb's backtrace through
// deep recursion, small enough to send.
constexpr std::uint64_t kMaxStackBytes = 512 * 1024;
// The x86-64 ABI lets a function use this much below its stack pointer.
constexpr std::uint64_t kRedZoneBytes = 128;
// A memory map longer than this is cut off, and the mappings after the cut are not known to the
// code below.
constexpr std::size_t kMapsTextBytes = 1 << 20;
constexpr std::size_t kAuxvBytes = 4096;
constexpr char kNoteName[] = "CORE";

// The path of each entry in `mappings` points into this text, so the two belong together and are
// refilled together.
char mapsText[kMapsTextBytes];
Mappings mappings;
unsigned char auxv[kAuxvBytes];
// Zero means that the vector could not be read; its note is then left out of the dump.
std::size_t auxvSize = 0;
// The argument and environment strings at the top of the main thread's stack: never copied.
std::uint64_t argumentsStart = 0;
std::uint64_t environmentEnd = 0;
// Replaced by the system's value in prepareCoreDump. Ranges are rounded with it, and it is the
// unit of the file offsets in the file note.
std::uint64_t pageSize = 4096;
// As large as the name field of the process note, into which it is copied whole, NUL included.
char programName[16];

// Returns the number of bytes read, 0 if the file cannot be opened. Files under /proc may come in
// pieces, hence the loop. No NUL is added, so callers that want text pass one byte less than they
// have.
std::size_t readWhole(const char* path, void* buffer, std::size_t capacity)
{
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    std::size_t total = 0;
    while (total < capacity) {
        const ssize_t count = ::read(descriptor, static_cast<char*>(buffer) + total, capacity - total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        total += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    return total;
}

// Leaves p on the first character that is no lower-case hex digit: "7f10-" gives 0x7f10 with p on
// the dash. With no digit it gives 0 and p stays put.
std::uint64_t parseHex(const char*& p)
{
    std::uint64_t value = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
        else
            return value;
    }
}

// Moves past one field and the blanks after it. It stops at the NUL, so a line with too few fields
// ends in an empty string and is not read beyond its end.
void skipField(const char*& p)
{
    while (*p != ' ' && *p != '\0')
        ++p;
    while (*p == ' ')
        ++p;
}

// "start-end perms offset dev inode    path", one line per mapping; the lines are cut in place.
void parseMapsLine(char* line)
{
    // The table has a fixed size; mappings after it is full are left out.
    if (mappings.count >= Mappings::kMaxMappings)
        return;
    const char* p = line;
    Mapping entry {};
    entry.start = parseHex(p);
    if (*p != '-')
        return;
    ++p;
    entry.end = parseHex(p);
    while (*p == ' ')
        ++p;
    // Of the permissions the first letter is enough: it decides whether the memory may be read.
    entry.readable = *p == 'r';
    skipField(p);
    entry.fileOffset = parseHex(p);
    while (*p == ' ')
        ++p;
    skipField(p); // device
    skipField(p); // inode, then the blanks before the path
    // Empty for anonymous memory, which is how isFileMapping tells it apart from a file.
    entry.path = p;
    mappings.entries[mappings.count++] = entry;
}

bool samePath(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Memory copied besides the stack: the dynamic linker's list of loaded libraries, which is how gdb
// finds them (and so can unwind through a C library function such as abort).
struct MemoryRange {
    std::uint64_t start;
    std::uint64_t end;
};
// Enough for a full walk: 1000 objects give at most two ranges each, and the dynamic section and
// the debug record add two more, 2002 in all.
constexpr std::size_t kMaxLoaderRanges = 2048;
constexpr std::size_t kMaxLoadedObjects = 1000;
constexpr std::size_t kMaxLibraryNameBytes = 4096;
MemoryRange loaderRanges[kMaxLoaderRanges];
std::size_t loaderRangeCount = 0;

// The range must lie inside a single mapping; one that runs on into a neighbour is refused.
// Comparing with end - start avoids an overflow of start + size. In a mapping from 0x1000 to
// 0x2000, 16 bytes at 0x1FF8 are refused, as 8 remain.
bool isReadable(const Mappings& maps, std::uint64_t start, std::uint64_t size)
{
    for (std::size_t i = 0; i < maps.count; ++i) {
        const Mapping& entry = maps.entries[i];
        if (entry.start <= start && start < entry.end)
            return entry.readable && size <= entry.end - start;
    }
    return false;
}

// Drops a range that is empty, unreadable or without a free slot, so callers need not check first.
void addLoaderRange(const Mappings& maps, std::uint64_t start, std::uint64_t size)
{
    if (size == 0 || loaderRangeCount >= kMaxLoaderRanges || !isReadable(maps, start, size))
        return;
    // Kept sorted and without overlaps: each range becomes one segment of the dump.
    std::uint64_t end = start + size;
    std::size_t i = 0;
    // Passes the ranges that end before the new one. One that ends exactly where it starts is not
    // passed, so that touching ranges merge.
    while (i < loaderRangeCount && loaderRanges[i].end < start)
        ++i;
    std::size_t j = i;
    // Takes in each range that overlaps or touches. With 10-20 and 30-40 stored, adding 20-30 sets
    // i to 0 and j to 2, and leaves the single range 10-40.
    while (j < loaderRangeCount && loaderRanges[j].start <= end) {
        start = loaderRanges[j].start < start ? loaderRanges[j].start : start;
        end = loaderRanges[j].end > end ? loaderRanges[j].end : end;
        ++j;
    }
    const std::size_t removed = j - i;
    if (removed == 0) {
        // No neighbour to merge with: make room at i, moving from the top down so that no range is
        // overwritten before it is moved.
        for (std::size_t k = loaderRangeCount; k > i; --k)
            loaderRanges[k] = loaderRanges[k - 1];
        ++loaderRangeCount;
    } else if (removed > 1) {
        // Slot i takes the merged range, so the ranges after the absorbed ones move down by one
        // less than the number absorbed.
        for (std::size_t k = j; k < loaderRangeCount; ++k)
            loaderRanges[k - removed + 1] = loaderRanges[k];
        loaderRangeCount -= removed - 1;
    }
    loaderRanges[i] = {start, end};
}

// Every address is checked against the mappings before it is read, so a damaged list ends the walk
// instead of faulting inside the handler.
void collectLoaderRecords(const Mappings& maps)
{
    loaderRangeCount = 0;
    // _DYNAMIC is this module's own dynamic section. Its DT_DEBUG entry is where the dynamic
    // linker leaves the address of its list of loaded objects, and gdb follows the same path in
    // the dump.
    const auto dynamicStart = reinterpret_cast<std::uint64_t>(&_DYNAMIC[0]);
    std::uint64_t debugAddress = 0;
    std::size_t entries = 0;
    for (; entries < 512 && isReadable(maps, dynamicStart + entries * sizeof(ElfW(Dyn)), sizeof(ElfW(Dyn))); ++entries) {
        const ElfW(Dyn)& entry = _DYNAMIC[entries];
        if (entry.d_tag == DT_DEBUG)
            debugAddress = entry.d_un.d_ptr;
        if (entry.d_tag == DT_NULL) {
            // Counts the closing DT_NULL too, so that the copied section has its end mark.
            ++entries;
            break;
        }
    }
    addLoaderRange(maps, dynamicStart, entries * sizeof(ElfW(Dyn)));
    // With no debug record, as in a static program, the dynamic section alone is kept.
    if (debugAddress == 0 || !isReadable(maps, debugAddress, sizeof(r_debug)))
        return;
    addLoaderRange(maps, debugAddress, sizeof(r_debug_extended));
    const auto* object = reinterpret_cast<const r_debug*>(debugAddress)->r_map;
    // The limit also ends a damaged list that loops back on itself.
    for (std::size_t count = 0; object != nullptr && count < kMaxLoadedObjects; ++count) {
        const auto address = reinterpret_cast<std::uint64_t>(object);
        // The public head of the record: address, name, dynamic section and the two links.
        constexpr std::uint64_t kHeadBytes = 5 * sizeof(void*);
        if (!isReadable(maps, address, kHeadBytes))
            return;
        addLoaderRange(maps, address, kHeadBytes);
        const auto name = reinterpret_cast<std::uint64_t>(object->l_name);
        std::uint64_t length = 0;
        // Looks for the NUL one byte at a time, each checked first, since the name may run up to
        // the end of its mapping. For a null name the very first check fails, and the one-byte
        // range below is then refused as well.
        while (length < kMaxLibraryNameBytes && isReadable(maps, name + length, 1) && object->l_name[length] != '\0')
            ++length;
        addLoaderRange(maps, name, length + 1);
        object = object->l_next;
    }
}

// Writes to the descriptor in order, without seeking, and counts the bytes. The first failure
// sticks: later calls then write nothing, so the caller can make them all and ask ok() once at the
// end.
class CoreWriter {
public:
    explicit CoreWriter(int descriptor) : descriptor_(descriptor) {}

    // A short write goes on from where it stopped, and an interrupted one is tried again. A result
    // of zero counts as a failure, or the loop might spin without end.
    void bytes(const void* data, std::size_t count)
    {
        const char* p = static_cast<const char*>(data);
        while (ok_ && count > 0) {
            // The raw system call: a sanitizer's wrapper of write would object to the stack's redzones.
            const long written = ::syscall(SYS_write, descriptor_, p, count);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                ok_ = false;
                return;
            }
            p += written;
            count -= static_cast<std::size_t>(written);
            position_ += static_cast<std::uint64_t>(written);
        }
    }
    void zeros(std::uint64_t count)
    {
        static const char zero[64] = {};
        while (ok_ && count > 0) {
            // 150 zeros go out as 64, 64 and 22.
            const std::size_t chunk = count < sizeof zero ? static_cast<std::size_t>(count) : sizeof zero;
            bytes(zero, chunk);
            count -= chunk;
        }
    }
    // At position 13 with alignment 4 this writes 3 bytes; at 16 the outer remainder turns 4 into
    // 0.
    void padTo(std::uint64_t alignment) { zeros((alignment - position_ % alignment) % alignment); }
    // The description's size is given without padding. The name takes 5 bytes with its NUL and is
    // padded to 8, so with the 12-byte header the description starts 20 bytes in.
    void noteHeader(std::uint32_t type, std::uint64_t descriptionSize)
    {
        Elf64_Nhdr header {};
        header.n_namesz = sizeof kNoteName;
        header.n_descsz = static_cast<Elf64_Word>(descriptionSize);
        header.n_type = type;
        bytes(&header, sizeof header);
        bytes(kNoteName, sizeof kNoteName);
        padTo(4);
    }
    void note(std::uint32_t type, const void* description, std::size_t size)
    {
        noteHeader(type, size);
        bytes(description, size);
        padTo(4);
    }
    bool ok() const { return ok_; }
    std::uint64_t position() const { return position_; }

private:
    int descriptor_;
    std::uint64_t position_ = 0;
    bool ok_ = true;
};

// 4097 goes up to 8192 with an alignment of 4096, while 4096 stays as it is.
constexpr std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

// Must agree to the byte with what noteHeader and note write, because the segment offsets are
// fixed from it before any note is written. A 5-byte description takes 12 + 8 + 8 = 28 bytes.
constexpr std::uint64_t noteSize(std::uint64_t descriptionSize)
{
    return sizeof(Elf64_Nhdr) + alignUp(sizeof kNoteName, 4) + alignUp(descriptionSize, 4);
}

// Anonymous memory has an empty path, and the kernel's own names such as [stack] start with a
// bracket.
bool isFileMapping(const Mapping& entry) { return entry.path[0] == '/'; }

// The note holds two numbers, then three for each file mapping, then the paths with their NULs. A
// single mapping of "/bin/a" takes 16 + 24 + 7 = 47 bytes.
std::uint64_t fileNoteSize(const Mappings& maps)
{
    std::uint64_t size = 2 * sizeof(std::uint64_t);
    for (std::size_t i = 0; i < maps.count; ++i)
        if (isFileMapping(maps.entries[i]))
            size += 3 * sizeof(std::uint64_t) + std::strlen(maps.entries[i].path) + 1;
    return size;
}

// `size` must come from fileNoteSize for the same maps: it goes into the header before the body is
// written.
void writeFileNote(CoreWriter& out, const Mappings& maps, std::uint64_t size)
{
    out.noteHeader(NT_FILE, size);
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < maps.count; ++i)
        count += isFileMapping(maps.entries[i]) ? 1 : 0;
    out.bytes(&count, sizeof count);
    out.bytes(&pageSize, sizeof pageSize);
    for (std::size_t i = 0; i < maps.count; ++i) {
        const Mapping& entry = maps.entries[i];
        if (!isFileMapping(entry))
            continue;
        // The format wants the offset in units of the page size written above: 0x3000 becomes 3
        // with 4096-byte pages.
        const std::uint64_t range[3] = {entry.start, entry.end, entry.fileOffset / pageSize};
        out.bytes(range, sizeof range);
    }
    // The paths follow after all the ranges, in the same order, because a reader pairs the two by
    // position.
    for (std::size_t i = 0; i < maps.count; ++i)
        if (isFileMapping(maps.entries[i]))
            out.bytes(maps.entries[i].path, std::strlen(maps.entries[i].path) + 1);
    out.padTo(4);
}

// The part of the crashing thread's stack to copy: from just below the stack pointer upwards, bounded,
// and stopping short of the argument and environment strings.
bool stackRange(const Mappings& maps, std::uint64_t stackPointer, std::uint64_t& low, std::uint64_t& high)
{
    const Mapping* holder = nullptr;
    for (std::size_t i = 0; i < maps.count && holder == nullptr; ++i)
        if (maps.entries[i].start <= stackPointer && stackPointer < maps.entries[i].end)
            holder = &maps.entries[i];
    // An overflowed stack pointer sits in the gap below its stack: take the mapping just above.
    for (std::size_t i = 0; i < maps.count && holder == nullptr; ++i)
        if (maps.entries[i].start > stackPointer && maps.entries[i].start - stackPointer <= kMaxStackBytes)
            holder = &maps.entries[i];
    if (holder == nullptr || !holder->readable)
        return false;
    // The red zone may hold live data of the innermost function, so the copy starts below the
    // pointer and at a page boundary. A pointer of 0x5010 in a mapping from 0x1000 gives 0x4F90,
    // rounded down to 0x4000. A pointer in the gap below the mapping fails the comparison, and the
    // copy starts at the mapping.
    low = stackPointer > holder->start + kRedZoneBytes ? stackPointer - kRedZoneBytes : holder->start;
    low -= low % pageSize;
    if (low < holder->start)
        low = holder->start;
    high = holder->end - low > kMaxStackBytes ? low + kMaxStackBytes : holder->end;
    // Cuts the copy where the strings begin. If it would start inside them, high becomes low and
    // the empty range is reported as no stack.
    if (argumentsStart != 0 && low < environmentEnd && high > argumentsStart)
        high = argumentsStart > low ? argumentsStart : low;
    return high > low;
}

// The signal context and the core format order the registers differently, so they are carried over
// one by one by name.
void fillRegisters(elf_gregset_t& registers, const ucontext_t& context)
{
    const greg_t* g = context.uc_mcontext.gregs;
    user_regs_struct r {};
    r.r15 = static_cast<unsigned long long>(g[REG_R15]);
    r.r14 = static_cast<unsigned long long>(g[REG_R14]);
    r.r13 = static_cast<unsigned long long>(g[REG_R13]);
    r.r12 = static_cast<unsigned long long>(g[REG_R12]);
    r.rbp = static_cast<unsigned long long>(g[REG_RBP]);
    r.rbx = static_cast<unsigned long long>(g[REG_RBX]);
    r.r11 = static_cast<unsigned long long>(g[REG_R11]);
    r.r10 = static_cast<unsigned long long>(g[REG_R10]);
    r.r9 = static_cast<unsigned long long>(g[REG_R9]);
    r.r8 = static_cast<unsigned long long>(g[REG_R8]);
    r.rax = static_cast<unsigned long long>(g[REG_RAX]);
    r.rcx = static_cast<unsigned long long>(g[REG_RCX]);
    r.rdx = static_cast<unsigned long long>(g[REG_RDX]);
    r.rsi = static_cast<unsigned long long>(g[REG_RSI]);
    r.rdi = static_cast<unsigned long long>(g[REG_RDI]);
    // All ones mean that the thread was not inside a system call, so a debugger does not take it
    // for one to be restarted.
    r.orig_rax = ~0ULL;
    r.rip = static_cast<unsigned long long>(g[REG_RIP]);
    // The kernel packs several segment registers into this one slot; cs is the lowest 16 bits.
    r.cs = static_cast<unsigned long long>(g[REG_CSGSFS]) & 0xFFFF;
    r.eflags = static_cast<unsigned long long>(g[REG_EFL]);
    r.rsp = static_cast<unsigned long long>(g[REG_RSP]);
    r.ss = 0x2B; // the user data segment of x86-64 Linux
    unsigned long fsBase = 0;
    ::syscall(SYS_arch_prctl, ARCH_GET_FS, &fsBase); // the crashing thread's own: the handler runs on it
    r.fs_base = fsBase;
    // elf_gregset_t is a plain array with the layout of user_regs_struct, so equal sizes allow the
    // bytes to be copied across.
    static_assert(sizeof r == sizeof registers);
    std::memcpy(&registers, &r, sizeof r);
}

} // namespace

// To be called once before a crash can happen. Without it a dump has an empty program name and no
// auxiliary vector, and stackRange does not know where the argument strings lie.
void prepareCoreDump()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        pageSize = static_cast<std::uint64_t>(page);
    auxvSize = readWhole("/proc/self/auxv", auxv, sizeof auxv);

    // Fields 48 and 51 of /proc/self/stat bound the argument and environment strings; the command name
    // in field 2 may hold blanks and parentheses, so counting starts after its last ')'.
    static char stat[4096];
    const std::size_t statSize = readWhole("/proc/self/stat", stat, sizeof stat - 1);
    stat[statSize] = '\0';
    const char* p = std::strrchr(stat, ')');
    // No parenthesis means that the file could not be read; both bounds then stay 0 and the stack
    // is not cut at the strings.
    if (p != nullptr) {
        // The parenthesis closes field 2, so the first pass of the loop reads field 3 and the last
        // one field 51.
        int field = 2;
        ++p;
        while (*p != '\0' && field < 51) {
            while (*p == ' ')
                ++p;
            ++field;
            std::uint64_t value = 0;
            while (*p >= '0' && *p <= '9')
                value = value * 10 + static_cast<std::uint64_t>(*p++ - '0');
            // Skips what is no number, such as the state letter in field 3 or a minus sign with
            // its digits; the value then stays 0 and is not used.
            while (*p != ' ' && *p != '\0')
                ++p;
            if (field == 48)
                argumentsStart = value;
            else if (field == 51)
                environmentEnd = value;
        }
    }

    static char exe[4096];
    const ssize_t exeLength = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no NUL and returns -1 on failure, which leaves an empty name here.
    exe[exeLength > 0 ? exeLength : 0] = '\0';
    const char* slash = std::strrchr(exe, '/');
    // The kernel's own name field holds 15 bytes and a NUL; longer names are cut as it cuts them.
    const char* name = slash != nullptr ? slash + 1 : exe;
    const std::size_t nameLength = std::min(std::strlen(name), sizeof programName - 1);
    std::memcpy(programName, name, nameLength);
    programName[nameLength] = '\0';
}

// Each call overwrites the table and the text behind its paths, so an earlier result must not be
// used any more. It works with plain system calls and static memory, which allows it to run in a
// signal handler.
Mappings& readOwnMappings()
{
    mappings.count = 0;
    const std::size_t size = readWhole("/proc/self/maps", mapsText, sizeof mapsText - 1);
    mapsText[size] = '\0';
    char* line = mapsText;
    while (*line != '\0') {
        char* end = line;
        while (*end != '\n' && *end != '\0')
            ++end;
        // Noted before the character is replaced: afterwards a line feed and the end of the text
        // look the same, and the step to end + 1 could leave the text.
        const bool last = *end == '\0';
        *end = '\0';
        parseMapsLine(line);
        if (last)
            break;
        line = end + 1;
    }
    return mappings;
}

// Gives the file and the address as that file's symbol table counts it. An address outside any
// file mapping comes back unchanged with an empty path.
ModuleAddress moduleContaining(const Mappings& maps, std::uint64_t address)
{
    const Mapping* holder = nullptr;
    for (std::size_t i = 0; i < maps.count; ++i)
        if (maps.entries[i].start <= address && address < maps.entries[i].end && isFileMapping(maps.entries[i]))
            holder = &maps.entries[i];
    if (holder == nullptr)
        return {"", address};
    // The load address: the lowest mapping of the same file at file offset 0, which starts with its
    // ELF header.
    const Mapping* first = nullptr;
    for (std::size_t i = 0; i < maps.count; ++i) {
        const Mapping& entry = maps.entries[i];
        if (entry.fileOffset == 0 && samePath(entry.path, holder->path) && (first == nullptr || entry.start < first->start))
            first = &entry;
    }
    // Without a mapping of the file's start, the result is the offset in the file: address 0x5010,
    // in a mapping from 0x5000 with offset 0x2000, gives 0x5010 - 0x3000 = 0x2010.
    if (first == nullptr)
        return {holder->path, address - (holder->start - holder->fileOffset)};
    // The header is read straight from memory, so a mapping that forbids reading is left alone.
    if (first->readable) {
        const auto* header = reinterpret_cast<const Elf64_Ehdr*>(first->start);
        // A fixed-address executable's symbols are absolute addresses already.
        if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 && header->e_type == ET_EXEC)
            return {holder->path, address};
    }
    // With a library's first mapping at 0x7000 and its code at 0x9000, address 0x9120 gives
    // 0x2120.
    return {holder->path, address - first->start};
}

// The file is laid out as ELF header, program headers, notes, zeros up to a page boundary, stack,
// loader ranges. It is written in one go from front to back, so the sizes and offsets are worked
// out before the first byte goes out. Returns false if a write failed or the length does not come
// out as planned.
bool writeCoreDump(int descriptor, int signalNumber, const siginfo_t& info, const ucontext_t& context,
                   const Mappings& maps, std::uint64_t threadId)
{
    elf_prstatus status {};
    status.pr_info.si_signo = info.si_signo;
    status.pr_info.si_code = info.si_code;
    status.pr_info.si_errno = info.si_errno;
    status.pr_cursig = static_cast<short>(signalNumber);
    // The note's field is smaller than sigset_t and takes its first bytes, where the kernel's
    // signals are.
    std::memcpy(&status.pr_sighold, &context.uc_sigmask, sizeof status.pr_sighold);
    status.pr_pid = static_cast<pid_t>(threadId);
    status.pr_ppid = ::getppid();
    status.pr_pgrp = ::getpgrp();
    fillRegisters(status.pr_reg, context);
    status.pr_fpvalid = context.uc_mcontext.fpregs != nullptr ? 1 : 0;

    // The program's name only: the argument list may carry secrets.
    elf_prpsinfo process {};
    process.pr_sname = 'R';
    process.pr_uid = ::getuid();
    process.pr_gid = ::getgid();
    process.pr_pid = ::getpid();
    process.pr_ppid = ::getppid();
    process.pr_pgrp = ::getpgrp();
    std::memcpy(process.pr_fname, programName, sizeof programName);
    std::memcpy(process.pr_psargs, programName, sizeof programName);

    const std::uint64_t fileNote = fileNoteSize(maps);
    // The floating-point note depends on this both in the size here and at the writing below; the
    // two conditions must stay the same or the segments shift.
    const bool withFloat = context.uc_mcontext.fpregs != nullptr;
    const std::uint64_t notesSize = noteSize(sizeof status) + noteSize(sizeof process) + noteSize(sizeof info)
        + (withFloat ? noteSize(sizeof(*context.uc_mcontext.fpregs)) : 0) + (auxvSize > 0 ? noteSize(auxvSize) : 0)
        + noteSize(fileNote);

    std::uint64_t stackLow = 0;
    std::uint64_t stackHigh = 0;
    const bool withStack = stackRange(maps, static_cast<std::uint64_t>(context.uc_mcontext.gregs[REG_RSP]), stackLow,
                                      stackHigh);
    collectLoaderRecords(maps);
    // One header for the notes, one for the stack if it is copied, and one for each loader range.
    // The ranges must be collected before this line, since their number moves the notes.
    const int headerCount = (withStack ? 2 : 1) + static_cast<int>(loaderRangeCount);
    // The headers take 64 and 56 bytes: with the stack and three ranges there are five program
    // headers, and the notes start at 64 + 5 * 56 = 344.
    const std::uint64_t notesOffset = sizeof(Elf64_Ehdr) + headerCount * sizeof(Elf64_Phdr);
    // The stack starts on a page in the file as it does in memory, as a segment with page
    // alignment requires.
    const std::uint64_t stackOffset = alignUp(notesOffset + notesSize, pageSize);

    Elf64_Ehdr header {};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_ident[EI_OSABI] = ELFOSABI_NONE;
    header.e_type = ET_CORE;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = static_cast<Elf64_Half>(headerCount);

    Elf64_Phdr notes {};
    notes.p_type = PT_NOTE;
    notes.p_offset = notesOffset;
    notes.p_filesz = notesSize;
    notes.p_align = 4;

    Elf64_Phdr stack {};
    stack.p_type = PT_LOAD;
    stack.p_flags = PF_R | PF_W;
    stack.p_offset = stackOffset;
    stack.p_vaddr = stackLow;
    stack.p_filesz = stackHigh - stackLow;
    stack.p_memsz = stackHigh - stackLow;
    stack.p_align = pageSize;

    // The loader ranges follow the stack directly, without padding between them.
    const std::uint64_t loaderOffset = stackOffset + (withStack ? stackHigh - stackLow : 0);
    std::uint64_t endOffset = loaderOffset;

    CoreWriter out(descriptor);
    out.bytes(&header, sizeof header);
    out.bytes(&notes, sizeof notes);
    if (withStack)
        out.bytes(&stack, sizeof stack);
    for (std::size_t i = 0; i < loaderRangeCount; ++i) {
        Elf64_Phdr segment {};
        segment.p_type = PT_LOAD;
        segment.p_flags = PF_R | PF_W;
        // endOffset moves on by each segment's size, so it gives the place of the next one and,
        // after the loop, the length of the whole file.
        segment.p_offset = endOffset;
        segment.p_vaddr = loaderRanges[i].start;
        segment.p_filesz = loaderRanges[i].end - loaderRanges[i].start;
        segment.p_memsz = segment.p_filesz;
        // These ranges start at any address, so no alignment is claimed for them.
        segment.p_align = 1;
        out.bytes(&segment, sizeof segment);
        endOffset += segment.p_filesz;
    }
    // The notes written from here on must be the ones summed up in notesSize, under the same
    // conditions.
    out.note(NT_PRSTATUS, &status, sizeof status);
    out.note(NT_PRPSINFO, &process, sizeof process);
    out.note(NT_SIGINFO, &info, sizeof info);
    if (withFloat)
        out.note(NT_FPREGSET, context.uc_mcontext.fpregs, sizeof(*context.uc_mcontext.fpregs));
    if (auxvSize > 0)
        out.note(NT_AUXV, auxv, auxvSize);
    writeFileNote(out, maps, fileNote);
    // The segments' bytes start on a page of their own, the stack first.
    out.zeros((withStack ? stackOffset : loaderOffset) - out.position());
    // The kernel reads this memory on behalf of the write, so a page that has become unreadable
    // makes the call fail and does not fault in the handler.
    if (withStack)
        out.bytes(reinterpret_cast<const void*>(stackLow), static_cast<std::size_t>(stackHigh - stackLow));
    // The same order as the headers above, whose offsets rely on it.
    for (std::size_t i = 0; i < loaderRangeCount; ++i)
        out.bytes(reinterpret_cast<const void*>(loaderRanges[i].start),
                  static_cast<std::size_t>(loaderRanges[i].end - loaderRanges[i].start));
    // The second test catches a size formula that disagrees with what was written, when every
    // write succeeded but the offsets in the headers are wrong.
    return out.ok() && out.position() == endOffset;
}

} // namespace lirvo::crash
