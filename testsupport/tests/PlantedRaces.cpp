// Built with ThreadSanitizer whatever the build's own sanitizer, with the codec libraries' suppressions:
// plants one race of our own code around libavutil (or, for "library", of libavutil's alone) and leaves the
// sanitizer's report, if any, on standard error. The library is opened as the program opens it.

#include "testsupport/CodecLibrarySuppressions.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
}

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr std::size_t kBytes = 256;

// Relaxed on purpose: the reader waits for the writer without the two being ordered, as a thread that reads
// a free callback's work without a lock is.
std::atomic<bool> written{false};
int handedBack = 0;
std::uint8_t* released = nullptr;

void waitForTheWriter()
{
    while (!written.load(std::memory_order_relaxed))
        std::this_thread::yield();
}

// A free callback as the encoder's: the last holder of lent planes hands them back.
void handBack(void*, std::uint8_t*)
{
    handedBack = 1;
    written.store(true, std::memory_order_relaxed);
}

void freeBack(void*, std::uint8_t* data)
{
    std::free(data);
    written.store(true, std::memory_order_relaxed);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const char* mode = argv[1];
    void* avutil = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (!avutil) {
        std::fprintf(stderr, "no libavutil: %s\n", dlerror());
        return 77;
    }
    const auto create = reinterpret_cast<decltype(&av_buffer_create)>(dlsym(avutil, "av_buffer_create"));
    const auto unref = reinterpret_cast<decltype(&av_buffer_unref)>(dlsym(avutil, "av_buffer_unref"));
    const auto copyPlane = reinterpret_cast<decltype(&av_image_copy_plane)>(dlsym(avutil, "av_image_copy_plane"));
    if (!create || !unref || !copyPlane)
        return 77;

    int seen = 0;
    if (std::strcmp(mode, "callback-write") == 0 || std::strcmp(mode, "callback-free") == 0) {
        const bool frees = mode[9] == 'f';
        released = static_cast<std::uint8_t*>(std::calloc(kBytes, 1));
        std::thread encoder([&] {
            AVBufferRef* buffer = create(released, kBytes, frees ? freeBack : handBack, nullptr, 0);
            if (buffer)
                unref(&buffer);
            else
                written.store(true, std::memory_order_relaxed);
        });
        std::thread reader([&] {
            waitForTheWriter();
            seen = frees ? released[kBytes / 2] : handedBack;
        });
        encoder.join();
        reader.join();
        if (!frees)
            std::free(released);
    } else if (std::strcmp(mode, "library") == 0) {
        // Both sides are the library's copies of one plane.
        static std::uint8_t plane[kBytes], first[kBytes], second[kBytes];
        std::thread writer([&] {
            copyPlane(plane, int(kBytes), first, int(kBytes), int(kBytes), 1);
            written.store(true, std::memory_order_relaxed);
        });
        std::thread reader([&] {
            waitForTheWriter();
            copyPlane(second, int(kBytes), plane, int(kBytes), int(kBytes), 1);
        });
        writer.join();
        reader.join();
        seen = second[0];
    } else {
        return 2;
    }
    std::printf("planted %s %d\n", mode, seen);
    return 0;
}
