/*
 * Converts between raw bytes and their text or compressed forms. The text decoders look each
 * character up in a reverse table built once from the alphabet, gather a group of digits into one
 * integer and cut that into bytes, highest first. Malformed input ends in InvalidValue, so a
 * caller never gets a partial result.
 */
#include "kelvio/base/codec.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "kelvio/base/errors.hpp"

namespace kelvio::codec {

namespace {

constexpr std::string_view B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view B85 =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-;<=>?@^_`{|}~";

// Maps each byte value to its digit, or to -1 outside the alphabet. The cast to unsigned char
// matters here and at every lookup: a byte above 127 could otherwise become a negative index.
std::array<int, 256> table(std::string_view alphabet) {
    std::array<int, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return t;
}

[[noreturn]] void bad_base64() { throw InvalidValue("Geçersiz base64 verisi."); }
[[noreturn]] void bad_base85() { throw InvalidValue("Geçersiz base85 verisi."); }

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(B64[(v >> shift) & 63]);
    }
    // One or two bytes remain. They fill the top of the 24 bits, the rest is zero, and `=` stands
    // for the digits that carry no data: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out.push_back(B64[(v >> 18) & 63]);
        out.push_back(B64[(v >> 12) & 63]);
        out.push_back(rest == 2 ? B64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string base64_decode(std::string_view text) {
    static const std::array<int, 256> T = table(B64);
    if (text.size() % 4 != 0) bad_base64();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int d = T[static_cast<unsigned char>(c)];
            // Padding counts only as the third or fourth character of the last group. Anywhere
            // else `=` is not in the table and is refused, as is a digit following it. Empty text
            // has no groups and decodes to nothing.
            if (c == '=' && last && k >= 2) {
                ++pad;
                d = 0;
            } else if (d < 0 || pad > 0) {
                bad_base64();
            }
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<char>((v >> 16) & 0xFF));
        if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

std::string base85_decode(std::string_view text) {
    static const std::array<int, 256> T = table(B85);
    // A single base85 digit cannot hold a whole byte, so no valid text leaves just one over.
    if (text.size() % 5 == 1) bad_base85();
    std::string out;
    out.reserve(text.size() / 5 * 4 + 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        const std::size_t n = std::min<std::size_t>(5, text.size() - i);
        // Five digits can reach 85^5 - 1 = 4437053124, which is above 32 bits. The wider type
        // keeps that value intact for the range test below.
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < 5; ++k) {
            int d = 84;  // a short group is padded with the last digit
            if (k < n) {
                d = T[static_cast<unsigned char>(text[i + k])];
                if (d < 0) bad_base85();
            }
            v = v * 85 + static_cast<std::uint64_t>(d);
        }
        if (v > 0xFFFFFFFFull) bad_base85();
        // A short group of n digits carries n - 1 bytes. Padding with the highest digit makes up
        // for what was cut off: "O#" has digits 24 and 63 and gives 1292118999, whose top byte is
        // 0x4D, the letter M. Padding with zeros would give 0x4C.
        const std::size_t bytes = n == 5 ? 4 : n - 1;
        for (std::size_t k = 0; k < bytes; ++k) out.push_back(static_cast<char>((v >> (24 - 8 * k)) & 0xFF));
    }
    return out;
}

std::string zlib_inflate(std::string_view data) {
    // Zeroed fields make zlib use its own allocator and start with no input.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) throw InvalidValue("Sıkıştırılmış veri açılamadı.");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 65536> buf{};
    int rc = Z_OK;
    while (rc == Z_OK) {
        // The same buffer is offered afresh each round, and only the part that inflate filled is
        // appended.
        zs.next_out = reinterpret_cast<Bytef*>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf.data(), buf.size() - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // truncated stream
    }
    // Success needs both the end marker and all input used, so bytes after the stream are refused
    // too. The result is kept before inflateEnd, which has to run ahead of the throw to release
    // zlib's memory.
    const bool complete = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!complete) throw InvalidValue("Sıkıştırılmış veri açılamadı.");
    return out;
}

}  // namespace kelvio::codec
