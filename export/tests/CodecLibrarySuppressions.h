#pragma once

// For the one test file of an export test program that encodes or decodes through FFmpeg. The codec
// libraries are not built for the sanitizers: ThreadSanitizer cannot see how their own worker threads
// synchronise, and libx265 keeps one allocation of its own for the life of the process. Only reports
// inside those libraries are dropped; a race in our code still reports.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libavcodec.so.59\ncalled_from_lib:libavutil.so.57\ncalled_from_lib:libx264.so.164\n"
           "called_from_lib:libx265.so.199\ncalled_from_lib:libswscale.so.6\nrace:libavutil.so.57\n"
           "race:libavcodec.so.59\nrace:libx264.so.164\nrace:libswscale.so.6\nmutex:libswscale.so.6\n";
}
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
