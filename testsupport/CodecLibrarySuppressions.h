#pragma once

// For the one source file of a test program that encodes or decodes through FFmpeg. The codec libraries are
// not built for the sanitizers: ThreadSanitizer cannot see the atomics with which they hand buffers between
// their own threads, and libx265 keeps one allocation of its own for the life of the process.
//
// What is dropped is what happens inside them: the memory the functions they call (malloc, free, memcpy)
// touch. Their own code is not instrumented, so that is all of it. A report is not dropped because the
// library appears lower in a stack: our callbacks that it runs (a buffer's free callback inside
// av_buffer_unref) are still watched, and so is everything our threads do with what they hand back.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libavutil.so\ncalled_from_lib:libavcodec.so\ncalled_from_lib:libavformat.so\n"
           "called_from_lib:libswscale.so\ncalled_from_lib:libswresample.so\ncalled_from_lib:libx264.so\n"
           "called_from_lib:libx265.so\n";
}
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
