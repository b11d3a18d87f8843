/*
 * Parses the three header packets of a Vorbis stream into one VorbisSetup. The identification
 * header must be read before the setup header, which needs the channel count for field widths and
 * table sizes. Within the setup header each section is checked against the ones before it: floors
 * and residues against codebooks, mappings against floors and residues, modes against mappings. A
 * failed parse leaves the fields read so far in place, so the object is usable only after success.
 */
#include "pelorin/formats/ogg/VorbisSetup.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/VorbisComments.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pelorin {

namespace {

bool isVorbisHeader(const std::uint8_t* data, std::size_t size, std::size_t minimum, std::uint8_t type)
{
    // The size test comes first so that the seven bytes compared exist; callers pass a minimum of
    // 7 or more.
    return size >= minimum && data[0] == type && std::memcmp(data + 1, "vorbis", 6) == 0;
}

} // namespace

bool VorbisSetup::parseIdentificationHeader(const std::uint8_t* data, std::size_t size, std::string& error)
{
    if (!isVorbisHeader(data, size, 30, 1)) {
        error = "Vorbis: bad identification header";
        return false;
    }
    if (formats::readLe32(data + 7) != 0) {
        error = "Vorbis: unsupported version";
        return false;
    }
    channels = data[11];
    const std::uint32_t storedRate = formats::readLe32(data + 12);
    // Clamped so that the conversion stays in range; a rate that needed clamping is refused below.
    sampleRate = std::int32_t(std::min<std::uint32_t>(storedRate, std::numeric_limits<std::int32_t>::max()));
    nominalBitrate = std::int32_t(formats::readLe32(data + 20));
    // One byte holds both exponents, the short one in the low half: 0xB8 gives blocks of 256 and
    // 2048. The checks below keep the sizes between 64 and 8192, with the long one no smaller than
    // the short.
    const int shortExponent = data[28] & 15;
    const int longExponent = data[28] >> 4;
    blockSizes[0] = 1 << shortExponent;
    blockSizes[1] = 1 << longExponent;
    // A rate past the signed range would turn negative in every duration computed from it.
    const bool rateFits = storedRate != 0 && storedRate <= std::uint32_t(std::numeric_limits<std::int32_t>::max());
    if (channels < 1 || !rateFits || shortExponent < 6 || longExponent > 13 || longExponent < shortExponent
        || (data[29] & 1) == 0) {
        error = "Vorbis: invalid identification header";
        return false;
    }
    return true;
}

// Returns no error text, unlike the other two; the comment data starts after the seven bytes of
// packet type and signature.
bool VorbisSetup::parseCommentHeader(const std::uint8_t* data, std::size_t size)
{
    if (!isVorbisHeader(data, size, 7, 3))
        return false;
    return readVorbisComments(data + 7, size - 7, comments, &vendor);
}

bool VorbisSetup::parseSetupHeader(const std::uint8_t* data, std::size_t size, std::string& error)
{
    if (!isVorbisHeader(data, size, 7, 5)) {
        error = "Vorbis: bad setup header";
        return false;
    }
    auto fail = [&](const char* reason) {
        error = std::string("Vorbis setup: ") + reason;
        return false;
    };
    VorbisBitReader reader(data + 7, size - 7);

    codebooks.resize(reader.read(8) + 1);
    // Declared outside the loop, so that the books share one allowance instead of getting one
    // each.
    std::uint64_t budget = maxCodebookValues;
    for (auto& book : codebooks)
        if (!book.parse(reader, budget))
            return fail("bad codebook");

    const auto times = reader.read(6) + 1;
    // These entries carry nothing to keep, but they must be read to reach the floors, and a value
    // other than 0 is refused.
    for (std::uint32_t i = 0; i < times; ++i)
        if (reader.read(16) != 0)
            return fail("bad time domain transform");

    floors.resize(reader.read(6) + 1);
    for (auto& floor : floors)
        if (!floor.parse(reader, int(codebooks.size())))
            return fail("bad floor");

    residues.resize(reader.read(6) + 1);
    for (auto& residue : residues)
        if (!residue.parse(reader, codebooks))
            return fail("bad residue");

    mappings.resize(reader.read(6) + 1);
    // Just wide enough for the highest channel number. Six channels need 3 bits, which can also
    // say 6 or 7, hence the range checks on the coupling steps.
    const int channelBits = vorbisIlog(std::uint32_t(channels) - 1);
    for (auto& mapping : mappings) {
        if (reader.read(16) != 0)
            return fail("bad mapping type");
        mapping.submaps = reader.readBit() ? std::int32_t(reader.read(4) + 1) : 1;
        // resize keeps existing elements, so without this a second parse would append to the old
        // steps.
        mapping.couplingSteps.clear();
        if (reader.readBit()) {
            const auto steps = reader.read(8) + 1;
            if (channels == 1)
                return fail("bad coupling");
            for (std::uint32_t s = 0; s < steps; ++s) {
                const auto magnitude = std::int32_t(reader.read(channelBits));
                const auto angle = std::int32_t(reader.read(channelBits));
                // Coupling joins two different channels, so a step that names one channel twice is
                // refused.
                if (magnitude == angle || magnitude >= channels || angle >= channels)
                    return fail("bad coupling");
                mapping.couplingSteps.emplace_back(magnitude, angle);
            }
        }
        if (reader.read(2) != 0)
            return fail("reserved mapping bits");
        // With one submap no mux bits are stored and every channel stays on submap 0.
        mapping.mux.assign(channels, 0);
        if (mapping.submaps > 1)
            for (auto& m : mapping.mux) {
                m = std::int32_t(reader.read(4));
                if (m >= mapping.submaps)
                    return fail("bad mux");
            }
        mapping.submapFloors.resize(std::size_t(mapping.submaps));
        mapping.submapResidues.resize(std::size_t(mapping.submaps));
        for (std::int32_t s = 0; s < mapping.submaps; ++s) {
            // Its value is not used, but the byte has to be consumed for the floor and residue
            // numbers to line up.
            reader.read(8);
            mapping.submapFloors[std::size_t(s)] = std::int32_t(reader.read(8));
            mapping.submapResidues[std::size_t(s)] = std::int32_t(reader.read(8));
            if (std::size_t(mapping.submapFloors[std::size_t(s)]) >= floors.size()
                || std::size_t(mapping.submapResidues[std::size_t(s)]) >= residues.size())
                return fail("bad submap");
        }
    }

    modes.resize(reader.read(6) + 1);
    for (auto& mode : modes) {
        mode.blockFlag = std::uint8_t(reader.read(1));
        const auto window = reader.read(16);
        const auto transform = reader.read(16);
        if (window != 0 || transform != 0)
            return fail("bad mode window/transform type");
        mode.mapping = std::int32_t(reader.read(8));
        if (std::size_t(mode.mapping) >= mappings.size())
            return fail("bad mode mapping");
    }
    // Taken before the framing bit is read, to tell an overrun caused by that bit from an earlier
    // one. Either way the header is refused.
    const bool overranBefore = reader.overrun;
    if (!reader.readBit() || (reader.overrun && !overranBefore))
        return fail("missing framing bit");
    if (overranBefore)
        return fail("truncated");
    return true;
}

} // namespace pelorin
