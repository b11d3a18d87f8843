/*
 * Buffers float PCM, picks long or short overlapping blocks and turns each into one Vorbis audio
 * packet. Per block, samples are windowed and transformed by Mdct, PsyModel derives a threshold
 * from the spectrum, Floor codes a coarse curve, and Residue codes the quantised remainder with
 * the shared codebooks. Callers write the three headers in the order identification, comment,
 * setup, then feed submit, end with finish and collect results through nextPacket. Streaming state
 * and scratch buffers live in the encoder, so one instance serves one stream.
 */
#pragma once

#include "pelorin/formats/AudioMetadata.h"
#include "pelorin/formats/ogg/VorbisBitWriter.h"
#include "pelorin/formats/ogg/VorbisFloor.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace pelorin {

// Turns float PCM into a Vorbis stream with one fixed configuration: blocks of 256 and 2048 samples, one
// floor 1 and one residue 2 per block size, 13 built-in codebooks, and a quality index of 0 to 10.
class VorbisEncoder {
public:
    using BitWriter = VorbisBitWriter;

    struct Codebook {
        std::int32_t dimensions = 1;
        std::int32_t entries = 0;
        // Type 0 carries no vectors, just entry numbers. With lookup type 1, an entry's digits in
        // base valuesPerDimension pick the values, first dimension fastest. With 3 values, minimum
        // -1 and delta 1, entry 5 has digits 2 and 1 and decodes to (1, 0).
        std::int32_t lookupType = 0;
        std::int32_t valuesPerDimension = 0;
        std::int32_t minimum = 0;
        std::int32_t delta = 1;
        std::vector<std::uint8_t> lengths;
        std::vector<std::uint32_t> codewords; // bit-reversed within their length

        static Codebook scalar(int dimensions, const std::vector<double>& weights);
        static Codebook lattice(int dimensions, int valuesPerDimension, int minimum, int delta, std::vector<double> weights);
        // Vorbis stores lengths of 1 to 32 bits, so limit must not exceed 32.
        static std::vector<std::uint8_t> huffmanLengths(const std::vector<double>& weights, int limit);
        void assignCodewords();
        void writeHeader(BitWriter& w) const;
        // Needs codewords filled by assignCodewords and an entry inside the book. Vorbis packs
        // bits from the low end while codes are read from the top bit, hence the reversed storage.
        void write(BitWriter& w, int entry) const { w.write(codewords[std::size_t(entry)], lengths[std::size_t(entry)]); }
    };

    struct PsyParams {
        double maskOffset, athOffset, athCapLow, athCapHigh, tonalOffset, noiseOffset, lowBoost, lowBoostLimit,
                slopeUp, slopeDown;
    };

    struct Mdct {
        std::int32_t n = 0;
        std::vector<std::complex<double>> preTwiddle;
        std::vector<std::complex<double>> postTwiddle;
        std::vector<std::complex<double>> fftRoots;
        std::vector<std::complex<double>> work;
        std::vector<std::int32_t> bitReverse;
        std::vector<double> fold;

        void init(int size);
        // Takes n samples and yields n / 2 lines. The work buffers are members, so this is not
        // const and init must come first.
        void forward(const float* input, float* output);
    };

    struct PsyModel {
        std::int32_t bins = 0;
        PsyParams params{};
        std::vector<std::int32_t> bandEdges;
        std::vector<float> bandBark;
        std::vector<float> ath;
        std::vector<float> spread;
        std::vector<float> power;
        std::vector<float> energy;
        std::vector<float> mask;

        void init(int lineCount, int sampleRate, const PsyParams& p);
        void computeThreshold(const float* spectrum, float* threshold);
    };

    struct Floor {
        std::int32_t bins = 0;
        std::int32_t rangeBits = 0;
        std::int32_t masterBook = 0;
        // -1 means no book: such a post costs no bits and decodes as 0, its predicted height.
        std::int32_t subclassBooks[4] = {-1, -1, -1, -1};
        std::vector<std::int32_t> posts;
        std::vector<std::int32_t> sortedOrder;
        // Neighbours are the nearest posts on each side among those earlier in the list, and they
        // predict a post by a straight line. Posts at 0 and 128 with heights 10 and 30 predict 15
        // at 32. A real height of 18 is coded as 6, and 12 as 5.
        std::vector<std::int32_t> lowNeighbour;
        std::vector<std::int32_t> highNeighbour;
        std::vector<std::int32_t> fitLow;
        std::vector<std::int32_t> fitHigh;
        // The same floor as a decoder sees it: the curve is drawn by the decoder's own code.
        VorbisFloor decoderView;

        void init(int lineCount, int sampleRate, int postCount, int master, const std::int32_t (&subclasses)[4]);
        void fitPosts(const float* target, std::int32_t* amplitudes) const;
        void codePosts(const std::int32_t* amplitudes, std::int32_t* coded, float* curve, VorbisChannelFloor& scratch) const;
        void writePacket(BitWriter& w, const std::int32_t* coded, const std::vector<Codebook>& books) const;
        void writeHeader(BitWriter& w) const;
    };

    struct Residue {
        std::int32_t end = 0;
        // 32 values, or for 3, 5, 6 and 7 channels the largest multiple of both 4 and the channel count
        // below that: libvorbis starts every partition of an interleaved residue on the first channel.
        std::int32_t partitionSize = 32;
        std::int32_t classBook = 0;
        // The refinement book is at index 5, and the step books are at 6, 7 and 8.
        std::int32_t books[9] = {}; // classes 1 to 4, refinement, step 9, step 81, step 729 (index 0 unused: class 0)
        std::vector<std::int32_t> partitionClasses;
        // Must hold the largest partition, 32 values.
        std::int32_t scratch[32] = {};

        void init(int lowpassBins, int channels, int lineCount, int classBookNumber, const std::int32_t (&bookNumbers)[9]);
        void encode(BitWriter& w, const std::int32_t* interleaved, const std::vector<Codebook>& codebooks);
        void writeHeader(BitWriter& w) const;
    };

    struct BlockSetup {
        std::int32_t n = 0;
        Mdct mdct;
        PsyModel psy;
        Floor floor;
        Residue residue;
        std::int32_t lowpassBins = 0;
    };

    struct Packet {
        std::vector<std::uint8_t> bytes;
        // Vorbis counts PCM frames here, up to the last one the decoder can complete with this
        // packet.
        std::int64_t granule = 0;
    };

    VorbisEncoder(int channels, int sampleRate, int quality);

    int channels() const { return channels_; }
    int quality() const { return quality_; }
    std::int32_t nominalBitrate() const;
    std::vector<std::uint8_t> identificationHeader(std::int32_t bitrate) const;
    std::vector<std::uint8_t> commentHeader(const AudioMetadata& metadata, const std::string& vendor) const;
    std::vector<std::uint8_t> setupHeader() const;

    void submit(const float* const* channelData, std::size_t frames);
    void finish();
    bool nextPacket(Packet& packet);
    std::int64_t totalFrames() const { return totalFrames_; }

    const std::vector<Codebook>& codebooks() const { return codebooks_; }
    const BlockSetup& blockSetup(bool longBlock) const { return longBlock ? long_ : short_; }
    // Two neighbouring blocks must overlap with the same slope. A 2048 block after a 256 block is
    // therefore 0 up to sample 448, rises along the short slope to 576, then stays at 1 up to its
    // middle.
    static void makeWindow(const std::vector<float>& shortSlope, const std::vector<float>& longSlope, int n,
                           bool previousLong, bool nextLong, bool blockLong, float* output);
    std::vector<std::uint8_t> encodeBlock(std::int64_t centre, bool longBlock, bool previousLong, bool nextLong);

    // The quantised pair of a stereo line as magnitude and angle; keeps the angle within the books' range.
    static void couple(std::int32_t left, std::int32_t right, std::int32_t& magnitude, std::int32_t& angle);

private:
    void buildCodebooks();
    // Headers and the other structs refer to books by number, so the order of codebooks_ must not
    // change once numbers are handed out.
    int addCodebook(Codebook book);
    void initBlock(BlockSetup& block, int n, int postCount);
    void detectTransients();
    // A block's window depends on the size of the next one, so transient detection has to be ahead
    // of the block being coded.
    void encodeReadyBlocks();
    float inputAt(int channel, std::int64_t index) const;
    void quantise(int channel, const BlockSetup& block);
    bool raisePostsForCoupling(const BlockSetup& block);

    int channels_;
    int sampleRate_;
    int quality_;
    std::vector<Codebook> codebooks_;
    std::int32_t residueClassBook_ = 0;
    std::int32_t residueBooks_[9] = {};
    std::int32_t floorMasterBook_ = 0;
    std::int32_t floorSubclassBooks_[4] = {-1, -1, -1, -1};
    BlockSetup short_;
    BlockSetup long_;
    std::vector<float> slopes_[2];

    // Streaming state.
    std::vector<std::vector<float>> input_;
    std::int64_t bufferStart_ = 0;
    std::int64_t totalFrames_ = 0;
    bool finishing_ = false;
    bool finished_ = false;
    std::vector<std::uint8_t> marks_;
    std::int64_t firstMark_ = 0;
    std::vector<float> lastSample_;
    double level_ = 0;
    std::int64_t nextSegment_ = 0;
    bool started_ = false;
    // Centres lie a quarter of both block sizes apart: 1024 frames between long blocks, 128
    // between short ones, 576 at a change.
    std::int64_t nextCentre_ = 0;
    bool currentLong_ = true;
    bool previousLong_ = true;
    std::int64_t blocksDone_ = 0;
    std::deque<Packet> packets_;

    // Scratch of the analysis and the block coding, sized once.
    std::vector<float> window_;
    std::vector<float> windowed_;
    std::vector<std::vector<float>> spectrum_;
    std::vector<std::vector<float>> threshold_;
    std::vector<float> target_;
    std::vector<std::vector<std::int32_t>> amplitudes_;
    std::vector<std::vector<std::int32_t>> coded_;
    // The decoder multiplies the residue by this curve, so quantising must divide by the coded
    // curve, not by the target.
    std::vector<std::vector<float>> curve_;
    std::vector<std::vector<std::int32_t>> quantised_;
    std::vector<std::int32_t> interleaved_;
    // In a coupled pair, a floor in one channel is enough for the residue of both to be coded.
    std::vector<bool> nonZero_;
    VorbisChannelFloor floorScratch_;
    BitWriter writer_;
};

} // namespace pelorin
