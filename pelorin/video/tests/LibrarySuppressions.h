#pragma once

// For the one test file of a binary that drives FFmpeg. FFmpeg and its encoders are built without the
// sanitizers: ThreadSanitizer cannot see the atomics inside them and reports their own frame threads'
// buffer handling as races, and libx265 keeps one small allocation for the life of the process.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libavutil.so\nrace:libavcodec.so\nrace:libavformat.so\nrace:libswscale.so\n"
           "race:libswresample.so\nrace:libx264.so\nrace:libx265.so\n";
}
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
