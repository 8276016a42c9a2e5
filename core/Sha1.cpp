/*
 * Computes a SHA-1 digest over input that arrives in pieces of any size. Init loads the starting
 * chain values, Update gathers bytes in a 64-byte block and hands each full block to Compress, and
 * Final pads, appends the bit length and writes the digest. Update and Final throw unless Init
 * came first, and Final wipes the state, so the next message needs a new Init.
 */
#include "core/Sha1.h"

#include <cstring>

namespace vl {
namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// volatile stores keep the compiler from dropping the wipe of dead buffers.
void SecureZero(void* p, std::size_t n) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

} // namespace

void TCK_sha1::Init() {
    Wipe();
    chain_[0] = 0x67452301u;
    chain_[1] = 0xEFCDAB89u;
    chain_[2] = 0x98BADCFEu;
    chain_[3] = 0x10325476u;
    chain_[4] = 0xC3D2E1F0u;
    initialized_ = true;
}

void TCK_sha1::Wipe() {
    lenHi_ = lenLo_ = 0;
    index_ = 0;
    SecureZero(chain_, sizeof chain_);
    SecureZero(block_, sizeof block_);
    initialized_ = false;
}

void TCK_sha1::Compress() {
    uint32_t w[80];
    // The block is read big-endian whatever the host's byte order.
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t(block_[4 * t]) << 24) | (uint32_t(block_[4 * t + 1]) << 16) |
               (uint32_t(block_[4 * t + 2]) << 8) | block_[4 * t + 3];
    for (int t = 16; t < 80; ++t) w[t] = Rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = chain_[0], b = chain_[1], c = chain_[2], d = chain_[3], e = chain_[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t temp = Rol(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = temp;
    }
    chain_[0] += a;
    chain_[1] += b;
    chain_[2] += c;
    chain_[3] += d;
    chain_[4] += e;
    SecureZero(w, sizeof w);
    // Padding depends on this wipe: the bytes past index_ stay zero, so Final need not clear them.
    SecureZero(block_, sizeof block_);
    index_ = 0;
}

void TCK_sha1::Update(const void* buffer, uint32_t size) {
    if (!initialized_) throw ECK_hash("Hash not initialized");
    // The message length is kept in bits across two words. A size of 0x20000000 bytes gives 0
    // here, and its 2^32 bits reach lenHi_ through size >> 29.
    const uint32_t bits = size << 3;
    lenLo_ += bits;
    // An unsigned sum smaller than what was added has wrapped, so carry one.
    if (lenLo_ < bits) ++lenHi_;
    lenHi_ += size >> 29;
    const auto* in = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        // With an empty block, 100 bytes go in as 64, which are compressed, and then 36, which
        // wait.
        const uint32_t take = std::min<uint32_t>(size, 64 - index_);
        std::memcpy(block_ + index_, in, take);
        index_ += take;
        in += take;
        size -= take;
        if (index_ == 64) Compress();
    }
}

void TCK_sha1::Final(void* digest) {
    if (!initialized_) throw ECK_hash("Hash not initialized");
    // There is room for this byte, since Update never leaves a full block behind.
    block_[index_] = 0x80;
    // The length needs bytes 56 to 63. If the marker landed there, this block goes out alone and
    // the length follows in a zeroed one.
    if (index_ >= 56) Compress();
    for (int i = 0; i < 4; ++i) {
        block_[56 + i] = static_cast<unsigned char>(lenHi_ >> (24 - 8 * i));
        block_[60 + i] = static_cast<unsigned char>(lenLo_ >> (24 - 8 * i));
    }
    Compress();
    auto* out = static_cast<unsigned char*>(digest);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(chain_[i] >> (24 - 8 * j));
    Wipe();
}

std::string TCK_sha1::Digest(std::string_view bytes) {
    TCK_sha1 h;
    h.Init();
    h.UpdateText(bytes);
    std::string out(20, '\0');
    h.Final(out.data());
    return out;
}

bool TCK_sha1::SelfTest() {
    static const unsigned char abc[20] = {0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
                                          0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D};
    static const unsigned char two[20] = {0x84, 0x98, 0x3E, 0x44, 0x1C, 0x3B, 0xD2, 0x6E, 0xBA, 0xAE,
                                          0x4A, 0xA1, 0xF9, 0x51, 0x29, 0xE5, 0xE5, 0x46, 0x70, 0xF1};
    const std::string d1 = Digest("abc");
    // These 56 bytes make Final take its extra-block path, which "abc" does not.
    const std::string d2 = Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    return std::memcmp(d1.data(), abc, 20) == 0 && std::memcmp(d2.data(), two, 20) == 0;
}

} // namespace vl
