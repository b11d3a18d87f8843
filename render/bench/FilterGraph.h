/*
 * Runs a libavfilter filter string between a buffer source and a buffer sink and times it. The
 * graph is built and configured once, outside the timed loop; then each iteration fills a new
 * frame from the same pixels, pushes it in and tries to pull one result. Failures are reported
 * through the benchmark state, and the graph is freed on every way out.
 */
#pragma once

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The libavfilter references of the pixel benchmarks: a graph run on 1080p frames, one thread, each frame
// copied in before it is filtered.
namespace lirvo {

// The pixel vector passed in must hold at least kGraphWidth * kGraphHeight words, as its size is
// not checked.
inline constexpr int kGraphWidth = 1920;
inline constexpr int kGraphHeight = 1080;

// `filters` on bgra frames, or on gbrap planes when `planar`; `pixels` are 0xAARRGGBB words.
inline void runFilterGraph(benchmark::State& state, const std::string& filters,
                           const std::vector<std::uint32_t>& pixels, bool planar)
{
    AVFilterGraph* graph = avfilter_graph_alloc();
    // Has to be set before the first filter is added to the graph.
    graph->nb_threads = 1;
    AVFilterContext *src = nullptr, *sink = nullptr;
    const std::string args = "video_size=" + std::to_string(kGraphWidth) + "x" + std::to_string(kGraphHeight)
                             + ":pix_fmt=" + (planar ? "gbrap" : "bgra") + ":time_base=1/30:pixel_aspect=1/1";
    avfilter_graph_create_filter(&src, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph);
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
    // Named from the outside of the parsed string: the source's open output feeds the string's
    // input, and the sink's open input takes its output. An unlabelled chain connects to "in" and
    // "out" by default.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    // avfilter_inout_free releases the names too, so they must be heap copies from av_strdup.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    const int parsed = avfilter_graph_parse_ptr(graph, filters.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (parsed < 0 || avfilter_graph_config(graph, nullptr) < 0) {
        state.SkipWithError("filter graph");
        avfilter_graph_free(&graph);
        return;
    }
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    std::int64_t pts = 0;
    for (auto _ : state) {
        // av_buffersrc_add_frame takes over the buffer and resets the frame, so format, size and
        // buffer are set again every time.
        in->format = planar ? AV_PIX_FMT_GBRAP : AV_PIX_FMT_BGRA;
        in->width = kGraphWidth;
        in->height = kGraphHeight;
        av_frame_get_buffer(in, 32);
        if (planar) {
            for (int plane = 0; plane < 4; ++plane)
                for (int y = 0; y < kGraphHeight; ++y) {
                    std::uint8_t* row = in->data[plane] + std::ptrdiff_t(y) * in->linesize[plane];
                    const std::uint32_t* from = pixels.data() + std::size_t(y) * kGraphWidth;
                    for (int x = 0; x < kGraphWidth; ++x)
                        row[x] = std::uint8_t(from[x] >> (8 * plane));
                }
        } else {
            // On a little-endian machine a 0xAARRGGBB word lies in memory as B, G, R, A, which is
            // bgra, so rows can be copied whole. linesize may include padding, hence one copy per
            // row.
            for (int y = 0; y < kGraphHeight; ++y)
                std::memcpy(in->data[0] + std::ptrdiff_t(y) * in->linesize[0], pixels.data() + std::size_t(y) * kGraphWidth,
                            kGraphWidth * 4);
        }
        // Timestamps count up in units of 1/30 s, so filters that look at time see distinct,
        // ordered frames.
        in->pts = pts++;
        if (av_buffersrc_add_frame(src, in) < 0) {
            state.SkipWithError("filtering");
            break;
        }
        // Filters over two frames in time have nothing to give for the first one.
        const int got = av_buffersink_get_frame(sink, out);
        if (got == AVERROR(EAGAIN))
            continue;
        if (got < 0) {
            state.SkipWithError("filtering");
            break;
        }
        benchmark::DoNotOptimize(out->data[0]);
        // Drops the reference to the result before the next one is fetched into the same frame;
        // otherwise its buffer would leak.
        av_frame_unref(out);
    }
    av_frame_free(&in);
    av_frame_free(&out);
    // Also frees src and sink, which belong to the graph.
    avfilter_graph_free(&graph);
}

} // namespace lirvo
