/*
 * Encodes and decodes padded Base64 with two tables built at compile time. The buffer functions do
 * the work and return the count written, without a terminating zero; the text functions size a
 * string and call them. The caller's output must have room beforehand: four characters for each
 * started group of three bytes when encoding, three bytes for every four characters when decoding.
 */
#include "core/Base64.h"

#include <array>
#include <cstring>

namespace vl {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: the inner loop then does two
// table look-ups per three bytes instead of four.
struct PairTable {
    std::array<uint16_t, 4096> pairs{};
    constexpr PairTable() {
        for (int v = 0; v < 4096; ++v) {
            const auto hi = static_cast<unsigned char>(kAlphabet[v >> 6]);
            const auto lo = static_cast<unsigned char>(kAlphabet[v & 63]);
            // Stored in memory order: first character at the lower address.
            pairs[v] = static_cast<uint16_t>(hi | (lo << 8));
        }
    }
};
constexpr PairTable kPairs;

// Characters outside the alphabet keep the value 0, which is also that of 'A'. The table cannot
// tell '=' from 'A', so the decoder tests for padding itself.
struct DecodeTable {
    std::array<uint8_t, 256> value{};
    constexpr DecodeTable() {
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
    }
};
constexpr DecodeTable kDecode;

} // namespace

std::size_t Base64EncodeBuffer(const void* input, char* output, std::size_t size) {
    const auto* in = static_cast<const unsigned char*>(input);
    char* out = output;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // "Man" is 0x4D616E: the upper half 0x4D6 gives "TW" and the lower half 0x16E gives "Fu".
        const uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        const uint16_t a = kPairs.pairs[v >> 12];
        const uint16_t b = kPairs.pairs[v & 0xFFF];
        // memcpy, because out need not be aligned for 16-bit writes.
        std::memcpy(out, &a, 2);
        std::memcpy(out + 2, &b, 2);
        out += 4;
    }
    const std::size_t rest = size - i;
    if (rest == 1) {
        // The two bits left over are moved to the top of the second character: "M" (77) gives 19
        // and 16, so "TQ==".
        const unsigned v = in[i];
        out[0] = kAlphabet[v >> 2];
        out[1] = kAlphabet[(v & 3) << 4];
        out[2] = '=';
        out[3] = '=';
        out += 4;
    } else if (rest == 2) {
        // Sixteen bits split into 6, 6 and 4, the last four shifted up by two: "Ma" gives 19, 22
        // and 4, so "TWE=".
        const unsigned v = (unsigned(in[i]) << 8) | in[i + 1];
        out[0] = kAlphabet[v >> 10];
        out[1] = kAlphabet[(v >> 4) & 63];
        out[2] = kAlphabet[(v & 15) << 2];
        out[3] = '=';
        out += 4;
    }
    return static_cast<std::size_t>(out - output);
}

std::string Base64EncodeText(std::string_view text) {
    std::string result(Base64EncodedLength(text.size()), '\0');
    Base64EncodeBuffer(text.data(), result.data(), text.size());
    return result;
}

std::size_t Base64DecodeBuffer(const char* input, void* output, std::size_t size) {
    auto* out = static_cast<unsigned char*>(output);
    std::size_t written = 0;
    // Only whole groups of four are read; of 10 characters the last 2 are ignored.
    for (std::size_t g = 0; g + 4 <= size; g += 4) {
        const auto* c = reinterpret_cast<const unsigned char*>(input + g);
        const uint32_t v = (uint32_t(kDecode.value[c[0]]) << 18) | (uint32_t(kDecode.value[c[1]]) << 12) |
                           (uint32_t(kDecode.value[c[2]]) << 6) | kDecode.value[c[3]];
        out[written++] = static_cast<unsigned char>(v >> 16);
        // Padding ends its own group, not the loop, so joined encodings decode in one pass:
        // "TQ==TWE=" gives "MMa".
        if (c[2] == '=') continue;
        out[written++] = static_cast<unsigned char>(v >> 8);
        if (c[3] == '=') continue;
        out[written++] = static_cast<unsigned char>(v);
    }
    return written;
}

std::string Base64DecodeText(std::string_view text) {
    // Sized for input without padding, then cut to what was written: "TWE=" reserves 3 bytes and
    // keeps 2.
    std::string result(text.size() / 4 * 3, '\0');
    result.resize(Base64DecodeBuffer(text.data(), result.data(), text.size()));
    return result;
}

} // namespace vl
