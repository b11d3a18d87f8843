/*
 * Writes the whole AIFF or AIFC header when the writer is constructed, with provisional sizes, and
 * corrects them in finalize once the amount of sample data is known. The target must therefore
 * allow writing at earlier positions. The offsets noted during construction tell finalize where to
 * patch.
 */
#include "pelorin/formats/aiff/AiffWriter.h"

#include "pelorin/formats/AiffMetadata.h"
#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/aiff/AiffReader.h"

#include <cmath>

namespace pelorin {

using formats::ByteBuilder;

namespace {
constexpr std::uint32_t aifcVersion1 = 0xA2805140;
constexpr std::uint64_t largestFormSize = 4294967295u;
} // namespace

std::string AiffWriter::refusal(const AudioWriterOptions& options)
{
    // A NaN rate fails the negated comparison.
    if (options.numChannels < 1 || options.numChannels > 65535 || !(options.sampleRate > 0)
        || !std::isfinite(options.sampleRate))
        return "AIFF: cannot write header";
    return {};
}

AiffWriter::AiffWriter(std::unique_ptr<OutputStream> target, const AudioWriterOptions& options)
    : PcmFileWriter(std::move(target), options)
{
    chooseSampleType(true, false);
    if (!stream || !refusal(options).empty()) {
        failed = true;
        return;
    }
    ByteBuilder h;
    h.text("FORM");
    // Provisional; finalize patches it at offset 4.
    h.be32(0);
    h.text(usesFloat ? "AIFC" : "AIFF");
    if (usesFloat) {
        h.text("FVER");
        h.be32(4);
        h.be32(aifcVersion1);
    }
    h.text("COMM");
    // 24 is the plain 18 plus the compression code (4) and the empty name with its pad byte (2).
    h.be32(usesFloat ? 24 : 18);
    h.be16(static_cast<std::uint32_t>(numChannels));
    // Depends on the form: 22 for AIFF, 34 when the 12-byte FVER chunk comes first.
    frameCountOffset_ = static_cast<std::int64_t>(h.size());
    h.be32(0);
    h.be16(static_cast<std::uint32_t>(bitsPerSample));
    std::uint8_t rate[10];
    writeExtended80(sampleRate, rate);
    h.bytes.insert(h.bytes.end(), rate, rate + 10);
    if (usesFloat) {
        h.text(bitsPerSample == 64 ? "fl64" : "fl32");
        h.u8(0); // empty name
        h.u8(0); // and its pad byte
    }
    h.append(buildAiffMetadataChunks(metadata));
    h.text("SSND");
    dataSizeOffset = static_cast<std::int64_t>(h.size());
    // The size with no samples yet: just the two fields that follow.
    h.be32(8);
    h.be32(0); // offset
    h.be32(0); // block size
    if (!stream->write(h.bytes.data(), static_cast<std::int64_t>(h.size())))
        failed = true;
}

// Called here because finalize is virtual: in the base destructor this override would no longer be
// reached.
AiffWriter::~AiffWriter() { finish(); }

bool AiffWriter::finalize()
{
    if (failed || !stream)
        return false;
    bool ok = writePadByte();
    // Taken after the pad byte, so the FORM size includes it.
    const std::int64_t end = stream->getPosition();
    if (static_cast<std::uint64_t>(end - 8) > largestFormSize)
        return false;
    ByteBuilder form, frames, ssnd;
    form.be32(static_cast<std::uint32_t>(end - 8));
    frames.be32(static_cast<std::uint32_t>(bytesPerFrame == 0 ? 0 : dataBytes / bytesPerFrame));
    ssnd.be32(static_cast<std::uint32_t>(dataBytes) + 8);
    // The write stands before `&& ok` so that each patch is attempted even after an earlier one
    // failed.
    ok = writeAt(4, form.bytes.data(), 4) && ok;
    ok = writeAt(frameCountOffset_, frames.bytes.data(), 4) && ok;
    ok = writeAt(dataSizeOffset, ssnd.bytes.data(), 4) && ok;
    return returnToEndAndFlush(end, ok);
}

} // namespace pelorin
