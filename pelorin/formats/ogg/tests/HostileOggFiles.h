#pragma once

#include "pelorin/formats/Crc.h"
#include "pelorin/formats/ogg/VorbisBitWriter.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace pelorin::oggtest {

// A setup header declaring 256 ordered codebooks of 8,388,607 entries each, one code length for all: a few
// KiB that would expand to tens of GiB of code tables.
inline std::vector<std::uint8_t> hugeCodebookSetup()
{
    VorbisBitWriter w;
    w.write(5, 8);
    w.text("vorbis");
    w.write(255, 8);
    for (int i = 0; i < 256; ++i) {
        w.write(0x564342, 24);
        w.write(1, 16);
        w.write(8388607, 24);
        w.write(1, 1);
        w.write(22, 5);
        w.write(8388607, 23);
        w.write(0, 4);
    }
    return w.take();
}

// Gives every page that still has its shape a checksum that matches again, so that damage done to its
// bytes reaches the Vorbis layers instead of being refused by the page check.
inline void rechecksumPages(std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (at + 27 <= bytes.size()) {
        if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        const std::size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size())
            return;
        std::size_t size = 27 + segments;
        for (std::size_t i = 0; i < segments; ++i)
            size += bytes[at + 27 + i];
        if (at + size > bytes.size())
            return;
        std::memset(bytes.data() + at + 22, 0, 4);
        const std::uint32_t crc = crc32(bytes.data() + at, size);
        for (int i = 0; i < 4; ++i)
            bytes[at + 22 + std::size_t(i)] = std::uint8_t(crc >> (8 * i));
        at += size;
    }
}

} // namespace pelorin::oggtest
