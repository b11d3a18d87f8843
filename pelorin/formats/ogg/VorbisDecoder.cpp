/*
 * Rebuilds samples from Vorbis audio packets. decodePacket() reads the mode, the floors and the
 * residues in bit stream order, undoes the channel coupling, multiplies by the floor curves, and
 * transforms and windows each channel. It then adds the second half of the previous block, kept in
 * overlap_, to the start of the new one. Packets must arrive in order because overlap_ and
 * previousBlockSize_ carry over from call to call; reset() makes the next packet a first one,
 * which yields no samples.
 */
#include "pelorin/formats/ogg/VorbisDecoder.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pelorin {

namespace {

// The stream's channel count is an 8-bit field, so fixed arrays of this size hold the channels of
// any submap.
constexpr int maxSubmapChannels = 256;

} // namespace

VorbisDecoder::VorbisDecoder(VorbisSetup& setup) : setup_(setup)
{
    const int longSize = setup.blockSizes[1];
    for (int b = 0; b < 2; ++b) {
        imdct_[b].init(setup.blockSizes[b]);
        windows_[b] = vorbisWindowSlope(setup.blockSizes[b]);
    }
    const std::size_t channels = setup.channels;
    // The work buffers are sized once for long blocks; a short block uses the front of them.
    spectrum_.assign(channels, std::vector<float>(std::size_t(longSize / 2)));
    block_.assign(channels, std::vector<float>(std::size_t(longSize)));
    overlap_.assign(channels, std::vector<float>(std::size_t(longSize / 2)));
    output_.assign(channels, std::vector<float>(std::size_t(longSize)));
    channelFloors_.resize(channels);
    // Just enough bits for the highest mode number: one mode takes 0 bits, two take 1 and three
    // take 2.
    modeBits_ = vorbisIlog(std::uint32_t(setup.modes.size()) - 1);
}

// A long block beside a short one gets a short slope centred on its quarter point, with zeros
// outside and the samples inside left as they are. With sizes 2048 and 256 after a short block,
// samples 0 to 447 are cleared, 448 to 575 rise and 576 to 1023 stay unchanged. The right half
// mirrors this by reading the slope backwards.
void VorbisDecoder::applyWindow(int n, bool previousLong, bool nextLong, bool longBlock, float* samples) const
{
    const int s = setup_.blockSizes[0];
    const std::vector<float>& own = windows_[longBlock ? 1 : 0];
    const std::vector<float>& shortSlope = windows_[0];
    const int half = n / 2;
    if (!longBlock || previousLong) {
        for (int i = 0; i < half; ++i)
            samples[i] *= own[std::size_t(i)];
    } else {
        const int from = n / 4 - s / 4;
        std::fill(samples, samples + from, 0.0F);
        for (int i = from; i < n / 4 + s / 4; ++i)
            samples[i] *= shortSlope[std::size_t(i - from)];
    }
    if (!longBlock || nextLong) {
        for (int i = half; i < n; ++i)
            samples[i] *= own[std::size_t(n - 1 - i)];
    } else {
        const int from = 3 * n / 4 - s / 4;
        const int to = 3 * n / 4 + s / 4;
        for (int i = from; i < to; ++i)
            samples[i] *= shortSlope[std::size_t(to - 1 - i)];
        std::fill(samples + to, samples + n, 0.0F);
    }
}

const VorbisMode* VorbisDecoder::readMode(VorbisBitReader& reader, std::size_t size) const
{
    // A set first bit marks a header packet, not audio.
    if (size == 0 || reader.readBit())
        return nullptr;
    const auto modeNumber = reader.read(modeBits_);
    // The field can name modes that do not exist: three modes need two bits, which can also say 3.
    return modeNumber < setup_.modes.size() ? &setup_.modes[modeNumber] : nullptr;
}

int VorbisDecoder::blockSizeOf(const std::uint8_t* data, std::size_t size) const
{
    VorbisBitReader reader(data, size);
    const VorbisMode* mode = readMode(reader, size);
    return mode == nullptr ? 0 : setup_.blockSizes[mode->blockFlag != 0 ? 1 : 0];
}

int VorbisDecoder::decodePacket(const std::uint8_t* data, std::size_t size)
{
    VorbisBitReader reader(data, size);
    const VorbisMode* found = readMode(reader, size);
    if (found == nullptr)
        return 0;
    const VorbisMode& mode = *found;
    const bool longBlock = mode.blockFlag != 0;
    const int n = setup_.blockSizes[longBlock ? 1 : 0];
    const int half = n / 2;
    bool previousLong = false;
    bool nextLong = false;
    // Short blocks carry no neighbour flags, as their window is the same beside either size.
    if (longBlock) {
        previousLong = reader.readBit();
        nextLong = reader.readBit();
    }
    const VorbisMapping& mapping = setup_.mappings[std::size_t(mode.mapping)];
    const int channels = setup_.channels;

    std::array<bool, maxSubmapChannels> silent{};
    for (int c = 0; c < channels; ++c) {
        const int submap = mapping.mux[std::size_t(c)];
        const VorbisFloor& floor = setup_.floors[std::size_t(mapping.submapFloors[std::size_t(submap)])];
        floor.decode(reader, setup_.codebooks, channelFloors_[std::size_t(c)]);
        silent[std::size_t(c)] = !channelFloors_[std::size_t(c)].used;
        // Cleared so that a channel whose residue is not decoded enters the decoupling below as
        // zeros.
        std::fill_n(spectrum_[std::size_t(c)].begin(), half, 0.0F);
    }
    // Decoupling needs both vectors of a pair, so if one channel has a floor, the residues of both
    // are decoded.
    for (const auto& [magnitude, angle] : mapping.couplingSteps)
        if (!silent[std::size_t(magnitude)] || !silent[std::size_t(angle)])
            silent[std::size_t(magnitude)] = silent[std::size_t(angle)] = false;

    for (int submap = 0; submap < mapping.submaps; ++submap) {
        std::array<float*, maxSubmapChannels> spectra{};
        std::array<bool, maxSubmapChannels> doNotDecode{};
        int count = 0;
        for (int c = 0; c < channels; ++c)
            if (mapping.mux[std::size_t(c)] == submap) {
                // The residue sees just the channels of its submap, packed together in channel
                // order.
                spectra[std::size_t(count)] = spectrum_[std::size_t(c)].data();
                doNotDecode[std::size_t(count)] = silent[std::size_t(c)];
                ++count;
            }
        VorbisResidue& residue = setup_.residues[std::size_t(mapping.submapResidues[std::size_t(submap)])];
        residue.decode(reader, setup_.codebooks, spectra.data(), doNotDecode.data(), count, half);
    }

    // Steps are undone last to first, since a channel may take part in several. Magnitude 5 with
    // angle 2 gives 5 and 3; magnitude 5 with angle -2 gives 3 and 5.
    for (auto step = mapping.couplingSteps.rbegin(); step != mapping.couplingSteps.rend(); ++step) {
        float* m = spectrum_[std::size_t(step->first)].data();
        float* a = spectrum_[std::size_t(step->second)].data();
        for (int i = 0; i < half; ++i) {
            const float mv = m[i];
            const float av = a[i];
            if (mv > 0) {
                if (av > 0) {
                    a[i] = mv - av;
                } else {
                    a[i] = mv;
                    m[i] = mv + av;
                }
            } else {
                if (av > 0) {
                    a[i] = mv + av;
                } else {
                    a[i] = mv;
                    m[i] = mv - av;
                }
            }
        }
    }

    for (int c = 0; c < channels; ++c) {
        float* out = block_[std::size_t(c)].data();
        // This asks for the floor and not for `silent`, which coupling may have cleared: a channel
        // without a floor stays silent even if its residue was read.
        if (!channelFloors_[std::size_t(c)].used) {
            std::fill_n(out, n, 0.0F);
            continue;
        }
        const int submap = mapping.mux[std::size_t(c)];
        const VorbisFloor& floor = setup_.floors[std::size_t(mapping.submapFloors[std::size_t(submap)])];
        float* spectrum = spectrum_[std::size_t(c)].data();
        floor.applyCurve(channelFloors_[std::size_t(c)], spectrum, half);
        imdct_[longBlock ? 1 : 0].inverse(spectrum, out);
        applyWindow(n, previousLong, nextLong, longBlock, out);
    }

    int produced = 0;
    if (hasPrevious_) {
        const int p = previousBlockSize_;
        // The output runs from centre to centre, a quarter of each block size. A 256 block
        // followed by a 2048 block yields 64 + 512 = 576 samples, with the first at position 448
        // of the new block. In the opposite order the shift is -448, and the first 448 samples
        // come from the old block alone.
        produced = p / 4 + n / 4;
        const int shift = n / 4 - p / 4;
        for (int c = 0; c < channels; ++c) {
            const float* previous = overlap_[std::size_t(c)].data();
            const float* current = block_[std::size_t(c)].data();
            float* out = output_[std::size_t(c)].data();
            for (int k = 0; k < produced; ++k) {
                float v = k < p / 2 ? previous[k] : 0.0F;
                const int j = k + shift;
                if (j >= 0 && j < n)
                    v += current[j];
                // Damaged data can reach infinity or NaN; one such sample would poison every mix after it.
                out[k] = std::isfinite(v) ? v : 0.0F;
            }
        }
    }
    // Kept after the first packet too, and for silent channels as zeros, so the next block has its
    // left side to add to.
    for (int c = 0; c < channels; ++c)
        std::copy_n(block_[std::size_t(c)].begin() + half, half, overlap_[std::size_t(c)].begin());
    previousBlockSize_ = n;
    hasPrevious_ = true;
    return produced;
}

} // namespace pelorin
