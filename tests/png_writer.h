// Minimal PNG writer for test pictures: 8-bit RGB, zlib stream of stored
// (uncompressed) deflate blocks, so no compression library is needed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace pngtest {

// CRC-32 over the reflected polynomial 0xEDB88320, computed bit by bit, as PNG chunks need. The
// value is inverted on entry and exit, so passing an earlier result as crc continues that running
// CRC. The term (0u − (crc & 1u)) is all ones when the low bit is set and zero otherwise, so the
// polynomial is XORed in without a branch.
inline uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Adler-32 for the zlib trailer: a starts at 1 and b sums each new a. Both are reduced modulo
// 65521 every byte, which keeps them far below 2^32.
inline uint32_t adler32(const uint8_t* data, size_t size) {
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// PNG lengths, CRCs, sizes and the Adler trailer are all stored most significant byte first.
inline void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The CRC covers the four type bytes and the data but not the length, so type and data are joined
// in typed before the CRC is taken. type must point to at least four characters.
inline void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    putBigEndian(out, crc32(typed.data(), typed.size()));
}

// Encodes rows of RGB triples (width * 3 bytes each, rows top to bottom).
inline std::vector<uint8_t> encodeRgb(int width, int height, const std::vector<uint8_t>& rgb) {
    // Each scanline is prefixed with filter byte 0. rgb must hold at least width × height × 3
    // bytes, or the iterators run past its end.
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter type None
        raw.insert(raw.end(), rgb.begin() + static_cast<ptrdiff_t>(y) * width * 3,
                   rgb.begin() + static_cast<ptrdiff_t>(y + 1) * width * 3);
    }

    // The zlib header selects deflate; the data that follows uses only stored blocks.
    std::vector<uint8_t> zlib = {0x78, 0x01};
    size_t offset = 0;
    // The do-while writes at least one block, so empty raw data still ends in a final block of
    // length 0. A stored block holds at most 65535 bytes, so 100000 raw bytes become a block of
    // 65535 followed by a final block of 34465.
    do {
        const size_t length = std::min<size_t>(raw.size() - offset, 65535);
        const bool last = offset + length == raw.size();
        zlib.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        // LEN goes low byte first, then NLEN, its one's complement; a reader checks that the two
        // match.
        zlib.push_back(static_cast<uint8_t>(length));
        zlib.push_back(static_cast<uint8_t>(length >> 8));
        zlib.push_back(static_cast<uint8_t>(~length));
        zlib.push_back(static_cast<uint8_t>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<ptrdiff_t>(offset),
                    raw.begin() + static_cast<ptrdiff_t>(offset + length));
        offset += length;
    } while (offset < raw.size());
    // The Adler-32 of the uncompressed rows closes the zlib stream.
    putBigEndian(zlib, adler32(raw.data(), raw.size()));

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});
    return png;
}

// The result is the stream state after the write, so it is false if the file could not be opened
// or the write failed.
inline bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace pngtest
