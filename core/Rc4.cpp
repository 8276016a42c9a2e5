/*
 * Derives a cipher key from raw bytes or from the digest of a text, then encrypts and decrypts
 * buffers or base64 text with RC4. Keying fills a permutation table and keeps a copy of it; each
 * buffer call goes on changing the table, so decrypting has to start from the state encrypting
 * started from, by Reset or by keying again. The text methods of the base class reach the RC4 code
 * through the virtual buffer methods.
 */
#include "core/Rc4.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Base64.h"

namespace vl {

void TCK_cipher::Init(const void* key, uint32_t sizeBits, const void*) {
    // Wipe is virtual, so rekeying also overwrites the derived tables; a key size refused below
    // leaves the cipher uninitialized.
    if (initialized_) Wipe();
    if (sizeBits % 4 != 0 || sizeBits < 8 || sizeBits > static_cast<uint32_t>(MaxKeySize()))
        throw ECK_cipher("Invalid key size");
    initialized_ = true;
}

void TCK_cipher::InitKeyFromText(std::string_view text, const std::function<std::unique_ptr<TCK_hash>()>& makeHash) {
    if (initialized_) Wipe();
    std::vector<unsigned char> digest;
    try {
        std::unique_ptr<TCK_hash> hash = makeHash();
        digest.assign(static_cast<std::size_t>(hash->HashSize() / 8), 0);
        hash->Init();
        hash->UpdateText(text);
        hash->Final(digest.data());
        // Dispatches to the derived Init; for RC4 with SHA-1 the size is min(2048, 160) = 160
        // bits, a 20-byte key.
        Init(digest.data(), static_cast<uint32_t>(std::min(MaxKeySize(), hash->HashSize())), nullptr);
    } catch (...) {
        // Whatever failed above, the digest is overwritten and the caller sees this one message.
        std::fill(digest.begin(), digest.end(), 0xFF);
        throw ECK_cipher("Unable to allocate sufficient memory for hash digest");
    }
    std::fill(digest.begin(), digest.end(), 0xFF);
}

std::string TCK_cipher::EncryptText(std::string_view text) {
    if (text.empty()) return {};
    std::string bytes(text);
    EncryptBuffer(bytes.data(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    return Base64EncodeText(bytes);
}

std::string TCK_cipher::DecryptText(std::string_view text) {
    if (text.empty()) return {};
    std::string bytes = Base64DecodeText(text);
    DecryptBuffer(bytes.data(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

void TCK_rc4::Init(const void* key, uint32_t sizeBits, const void* initVector) {
    TCK_cipher::Init(key, sizeBits, initVector);
    const auto* k = static_cast<const unsigned char*>(key);
    const uint32_t len = sizeBits / 8;
    unsigned char expanded[256];
    for (int i = 0; i < 256; i += 8)
        for (int u = 0; u < 8; ++u) {
            perm_[i + u] = static_cast<unsigned char>(i + u);
            // The key repeats to fill 256 bytes: with 5 key bytes, position 7 takes k[2].
            expanded[i + u] = k[(i + u) % len];
        }
    unsigned j = 0;
    for (int i = 0; i < 256; i += 8)
        for (int u = 0; u < 8; ++u) {
            j = (j + perm_[i + u] + expanded[i + u]) & 0xFF;
            std::swap(perm_[i + u], perm_[j]);
        }
    std::memset(expanded, 0xFF, sizeof expanded);
    // Reset returns to this freshly keyed state without needing the key again.
    std::memcpy(saved_, perm_, 256);
}

void TCK_rc4::Wipe() {
    std::memset(perm_, 0xFF, sizeof perm_);
    std::memset(saved_, 0xFF, sizeof saved_);
    TCK_cipher::Wipe();
}

void TCK_rc4::Reset() { std::memcpy(perm_, saved_, 256); }

void TCK_rc4::EncryptBuffer(const void* input, void* output, uint32_t size) {
    if (!initialized_) throw ECK_cipher("Cipher not initialized");
    const auto* in = static_cast<const unsigned char*>(input);
    auto* out = static_cast<unsigned char*>(output);
    unsigned i = 0, j = 0;
    for (uint32_t k = 0; k < size; ++k) {
        i = (i + 1) & 0xFF;
        const unsigned char t = perm_[i];
        j = (j + t) & 0xFF;
        perm_[i] = perm_[j];
        perm_[j] = t;
        // Each input byte is read before its output is written, so both pointers may name the same
        // buffer, as EncryptText relies on.
        out[k] = in[k] ^ perm_[(perm_[i] + t) & 0xFF];
    }
}

void TCK_rc4::InitKeyFromPassword(std::string_view password) {
    InitKeyFromText(password, [] { return std::make_unique<TCK_sha1>(); });
}

bool TCK_rc4::SelfTest() {
    // Key 0102030405, first five key-stream bytes b2 39 63 05 f0.
    static const unsigned char key[5] = {1, 2, 3, 4, 5};
    static const unsigned char expect[5] = {0xB2, 0x39, 0x63, 0x05, 0xF0};
    TCK_rc4 c;
    c.Init(key, 40);
    unsigned char data[5] = {0, 0, 0, 0, 0};
    c.EncryptBuffer(data, data, 5);
    const bool enc = std::memcmp(data, expect, 5) == 0;
    // Encrypting changed the permutation; without this the key stream would differ and the zeros
    // would not return.
    c.Reset();
    c.DecryptBuffer(data, data, 5);
    const unsigned char zero[5] = {};
    return enc && std::memcmp(data, zero, 5) == 0;
}

} // namespace vl
