/*
 * Implements the base of the file writers: it tracks failure and completion around the virtual
 * calls, and makes each of the float and integer writes from the other by default. Blocks enter
 * through write, go to writeFloat and, if that is not overridden, are converted in chunks for
 * writeInt. The flags `failed` and `finished` shut out later writes.
 */
#include "pelorin/formats/AudioFormatWriter.h"

#include "pelorin/formats/SampleType.h"

#include <algorithm>

namespace pelorin {

AudioFormatWriter::AudioFormatWriter(const AudioWriterOptions& options)
    : sampleRate(options.sampleRate),
      numChannels(options.numChannels),
      bitsPerSample(options.bitsPerSample),
      usesFloat(options.usesFloat),
      qualityIndex(options.qualityIndex),
      metadata(options.metadata)
{
}

int AudioFormatWriter::limitedIntegerDepth(int requested)
{
    // Zero falls under "up to 8" and gives 8; 24 stays 24 and 64 becomes 32.
    if (requested <= 8)
        return requested < 0 ? 32 : 8;
    return std::min(requested, 32);
}

template <typename Sample, typename Scratch, typename Write, typename Convert>
bool AudioFormatWriter::writeThrough(const Sample* const* channels, std::int64_t count, std::vector<Scratch>& scratch,
                                     std::vector<const Scratch*>& pointers, Write write, Convert convert)
{
    // If a subclass overrides neither form, the nested call returns false here, and write then
    // marks the writer failed.
    if (busy_ || numChannels <= 0)
        return false;
    busy_ = true;
    const auto n = static_cast<std::size_t>(numChannels);
    scratch.resize(n * chunkFrames);
    pointers.resize(n);
    for (std::size_t c = 0; c < n; ++c)
        pointers[c] = scratch.data() + c * chunkFrames;
    bool ok = true;
    // Stops at the first chunk that fails; chunks before it have already been passed on. A count
    // of 0 succeeds without calling `write`.
    for (std::int64_t done = 0; done < count && ok;) {
        const std::int64_t chunk = std::min(count - done, chunkFrames);
        for (std::size_t c = 0; c < n; ++c) {
            const Sample* in = channels[c] + done;
            Scratch* out = scratch.data() + c * chunkFrames;
            for (std::int64_t j = 0; j < chunk; ++j)
                out[j] = convert(in[j]);
        }
        ok = write(pointers.data(), chunk);
        done += chunk;
    }
    busy_ = false;
    return ok;
}

bool AudioFormatWriter::writeFloat(const float* const* channels, std::int64_t count)
{
    const int depth = limitedIntegerDepth(bitsPerSample);
    return writeThrough(
        channels, count, intScratch_, intPointers_,
        [this](const std::int32_t* const* c, std::int64_t n) { return writeInt(c, n); },
        [depth](float x) { return floatToInt32(x, depth); });
}

bool AudioFormatWriter::writeInt(const std::int32_t* const* channels, std::int64_t count)
{
    return writeThrough(
        channels, count, floatScratch_, floatPointers_,
        [this](const float* const* c, std::int64_t n) { return writeFloat(c, n); },
        [](std::int32_t v) { return static_cast<float>(v) * 4.656613e-10f; });
}

bool AudioFormatWriter::write(const float* const* channels, std::int64_t count)
{
    if (finished || failed)
        return false;
    if (!writeFloat(channels, count)) {
        failed = true;
        return false;
    }
    // Counts whole successful blocks only; a block that fails midway adds nothing.
    framesWritten += count;
    return true;
}

bool AudioFormatWriter::finish()
{
    if (!finished) {
        // Set before finalize runs, so a repeated call cannot finalize twice. An earlier failed
        // write does not prevent finalizing, but the answer stays false.
        finished = true;
        if (!finalize())
            failed = true;
    }
    return !failed;
}

} // namespace pelorin
