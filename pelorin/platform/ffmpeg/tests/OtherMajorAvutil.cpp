// A stand-in for a libavutil of an older major version: only its version function, which is all the
// loader may look at before it refuses the library.
extern "C" __attribute__((visibility("default"))) unsigned avutil_version()
{
    constexpr unsigned kOlderMajor = 56;
    return kOlderMajor << 16 | 70u << 8 | 100u; // as AV_VERSION_INT(56, 70, 100)
}
