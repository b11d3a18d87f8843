#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::ffmpeg {

// The first video stream of a movie file, decoded in presentation order. Callers see no FFmpeg type.
class VideoDecoder {
public:
    struct Facts {
        int codedWidth = 0; // before rotation
        int codedHeight = 0;
        double frameRate = 0.0;
        double duration = 0.0; // the container's, 0 when it does not say
        int quarterTurns = 0;  // clockwise, to apply for display
        bool hasAudio = false;
        std::string codec;
        bool nv12Capable = false; // 8-bit 4:2:0
        int matrix = 1;           // 0 BT.601, 1 BT.709, 2 BT.2020
        bool fullRange = false;
    };
    enum class Read { frame, end, error };

    // Refusals: "FFmpeg is not available", "File not found", "Unsupported or unreadable file",
    // "No video track", "No decoder for this video".
    static std::unique_ptr<VideoDecoder> open(const std::string& path, int threads, std::string& error);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    const Facts& facts() const { return facts_; }
    // Decodes the next frame into the frame ahead; its time in seconds from the container's start is `time`.
    Read readFrame(double& time, std::string& error);
    // To the key frame at or before `seconds`, with the decoder flushed.
    bool seek(double seconds, std::string& error);
    // Whether the stream's own index names packets past the end of the file, which a file cut short after
    // it was written leaves behind (asked once readFrame has stopped giving frames).
    bool endedShort() const;
    // Makes the frame ahead the current one.
    void promote();
    // The current frame's planes, for a frame of an 8-bit 4:2:0 format (Facts::nv12Capable): Cb and Cr
    // either interleaved in one plane (NV12: v = u + 1, `interleaved`) or in two, as the decoder made them.
    struct Yuv420 {
        const std::uint8_t* luma = nullptr;
        std::int64_t lumaStride = 0;
        const std::uint8_t* u = nullptr;
        std::int64_t uStride = 0;
        const std::uint8_t* v = nullptr;
        std::int64_t vStride = 0;
        bool interleaved = false;
        int width = 0;
        int height = 0;
    };
    bool currentYuv420(Yuv420& planes);
    // Holds the current frame's pictures: while the handle lives, the planes currentYuv420 gave stay valid and
    // unchanged, whatever the decoder does next; the decoder takes other buffers meanwhile. Null when it
    // cannot be held (out of memory).
    std::shared_ptr<const void> holdCurrent();
    // The current frame at its own size as BGRA rows (not yet turned), `width` x 4 bytes apart.
    bool currentBgra(std::vector<std::uint8_t>& pixels, int& width, int& height);

private:
    VideoDecoder();
    struct State;
    std::unique_ptr<State> state_;
    Facts facts_;
};

} // namespace pelorin::ffmpeg
