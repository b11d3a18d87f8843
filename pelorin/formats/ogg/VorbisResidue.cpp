/*
 * Reads a residue configuration and decodes the spectral values it describes, adding them to the
 * caller's vectors. parse checks book numbers up front, so that decoding can index codebooks and
 * books without testing them again. decode turns the three types into two layouts and hands the
 * work to decodePartitions, which reads a class for each partition in the first pass and refines
 * the values over up to eight passes. The work vectors are members that a call overwrites, so one
 * object serves one decode at a time.
 */
#include "pelorin/formats/ogg/VorbisResidue.h"

#include <algorithm>

namespace pelorin {

bool VorbisResidue::parse(VorbisBitReader& reader, const std::vector<VorbisCodebook>& codebooks)
{
    type = std::int32_t(reader.read(16));
    if (type > 2)
        return false;
    begin = std::int32_t(reader.read(24));
    end = std::int32_t(reader.read(24));
    // Stored less one, so partitionSize and classifications are at least 1 and can be divided by
    // later.
    partitionSize = std::int32_t(reader.read(24) + 1);
    classifications = std::int32_t(reader.read(6) + 1);
    classbook = std::int32_t(reader.read(8));
    if (std::size_t(classbook) >= codebooks.size())
        return false;
    std::vector<std::uint32_t> cascade(static_cast<std::size_t>(classifications));
    // One bit per pass: three low bits, then five high ones if the flag is set. Low bits 5 and
    // high bits 1 give 13, so passes 0, 2 and 3 have a book. The masks of all classes come before
    // the first book number.
    for (auto& c : cascade) {
        c = reader.read(3);
        if (reader.readBit())
            c |= reader.read(5) << 3;
    }
    books.assign(std::size_t(classifications), {-1, -1, -1, -1, -1, -1, -1, -1});
    for (std::size_t c = 0; c < cascade.size(); ++c)
        for (int pass = 0; pass < 8; ++pass) {
            if ((cascade[c] & (1u << pass)) == 0)
                continue;
            const auto book = reader.read(8);
            // Decoding adds the vectors of these books, so a book without a value lookup cannot be
            // used here.
            if (book >= codebooks.size() || codebooks[book].lookupType == 0)
                return false;
            books[c][std::size_t(pass)] = std::int32_t(book);
        }
    return !reader.overrun;
}

void VorbisResidue::decode(VorbisBitReader& reader, const std::vector<VorbisCodebook>& codebooks, float* const* spectra,
                           const bool* doNotDecode, int channels, int length)
{
    if (type != 2) {
        decodePartitions(reader, codebooks, spectra, doNotDecode, channels, length, type == 0 ? 0 : 1);
        return;
    }
    bool any = false;
    for (int c = 0; c < channels; ++c)
        any = any || !doNotDecode[c];
    if (!any)
        return;
    // Type 2 codes the channels as one interleaved vector. It must start at zero, because
    // decodePartitions adds to it. If one channel is wanted the whole vector is read, and channels
    // marked doNotDecode receive their share too.
    interleaved.assign(std::size_t(channels) * std::size_t(length), 0.0F);
    float* vector = interleaved.data();
    const bool none = false;
    decodePartitions(reader, codebooks, &vector, &none, 1, channels * length, 1);
    if (channels == 1) {
        for (int k = 0; k < length; ++k)
            spectra[0][k] += interleaved[std::size_t(k)];
        return;
    }
    if (channels == 2) {
        float* a = spectra[0];
        float* b = spectra[1];
        const float* in = interleaved.data();
        for (int k = 0; k < length; ++k) {
            a[k] += in[2 * k];
            b[k] += in[2 * k + 1];
        }
        return;
    }
    for (int k = 0; k < length; ++k)
        for (int c = 0; c < channels; ++c)
            spectra[c][k] += interleaved[std::size_t(c) + std::size_t(channels) * std::size_t(k)];
}

void VorbisResidue::decodePartitions(VorbisBitReader& reader, const std::vector<VorbisCodebook>& codebooks,
                                     float* const* vectors, const bool* doNotDecode, int channels, int length, int style)
{
    const int limit = std::min(end, length);
    const VorbisCodebook& classBook = codebooks[std::size_t(classbook)];
    if (begin >= limit || classBook.dimensions < 1 || limit - begin < partitionSize)
        return;
    // Rounded down: values past the last whole partition get no residue.
    const int partitions = (limit - begin) / partitionSize;
    const int words = classBook.dimensions;
    // The last class word can describe partitions past the end, hence the spare words. With 10
    // partitions and 4 per word, the group at p = 8 writes places 8 to 11.
    const std::size_t row = std::size_t(words + partitions);
    classMatrix.assign(std::size_t(channels) * row, 0);
    for (int pass = 0; pass < 8; ++pass) {
        for (int p = 0; p < partitions; p += words) {
            if (pass == 0)
                for (int c = 0; c < channels; ++c) {
                    if (doNotDecode[c])
                        continue;
                    int entry = classBook.decodeEntry(reader);
                    // A negative entry ends the whole residue, here and below; what earlier
                    // vectors added stays.
                    if (entry < 0)
                        return;
                    std::int32_t* classes = classMatrix.data() + std::size_t(c) * row;
                    // The entry is a number in base classifications whose highest digit belongs to
                    // the first partition. With 4 classifications and 2 per word, entry 7 gives
                    // classes 1 and 3.
                    for (int i = words - 1; i >= 0; --i) {
                        classes[p + i] = entry % classifications;
                        entry /= classifications;
                    }
                }
            for (int q = p; q < p + words && q < partitions; ++q)
                for (int c = 0; c < channels; ++c) {
                    if (doNotDecode[c])
                        continue;
                    const int cls = classMatrix[std::size_t(c) * row + std::size_t(q)];
                    const int bookNumber = books[std::size_t(cls)][std::size_t(pass)];
                    if (bookNumber < 0)
                        continue;
                    const VorbisCodebook& book = codebooks[std::size_t(bookNumber)];
                    const int dims = book.dimensions;
                    // Without this the loop below would not advance, and the other layout would
                    // divide by zero.
                    if (dims < 1)
                        return;
                    float* out = vectors[c] + begin + q * partitionSize;
                    if (style == 1) {
                        for (int i = 0; i < partitionSize;) {
                            const int entry = book.decodeEntry(reader);
                            if (entry < 0)
                                return;
                            const float* v = book.vector(entry);
                            // The last vector is cut at the partition's end: 32 values with 5
                            // dimensions take seven vectors, the last giving 2.
                            const int n = std::min(dims, partitionSize - i);
                            for (int d = 0; d < n; ++d)
                                out[i + d] += v[d];
                            i += n;
                        }
                    } else {
                        if (partitionSize < dims)
                            continue;
                        // Here a vector is spread over the partition. With 32 values and 4
                        // dimensions step is 8, and vector i lands on i, i + 8, i + 16 and i + 24.
                        const int step = partitionSize / dims;
                        for (int i = 0; i < step; ++i) {
                            const int entry = book.decodeEntry(reader);
                            if (entry < 0)
                                return;
                            const float* v = book.vector(entry);
                            for (int d = 0; d < dims; ++d)
                                out[i + d * step] += v[d];
                        }
                    }
                }
        }
    }
}

} // namespace pelorin
