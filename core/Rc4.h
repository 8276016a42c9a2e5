#pragma once
// Stream cipher kit: an abstract cipher and RC4. Unlike the usual RC4
// stream, the two stream indices start again at 0 on every Encrypt/Decrypt
// call while the permutation keeps what earlier calls left: the phone book
// encryption depends on exactly this, so it must not be "fixed".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/Errors.h"
#include "core/Sha1.h"

namespace vl {

// "Invalid key size", "Cipher not initialized",
// "Unable to allocate sufficient memory for hash digest"
class ECK_cipher : public Exception {
public:
    using Exception::Exception;
};

class TCK_cipher {
public:
    virtual ~TCK_cipher() = default;
    TCK_cipher(const TCK_cipher&) = delete;
    TCK_cipher& operator=(const TCK_cipher&) = delete;

    virtual int Id() const = 0;
    virtual std::string Algorithm() const = 0;
    virtual int MaxKeySize() const = 0; // bits

    // sizeBits: a multiple of 4, at least 8, at most MaxKeySize. The init
    // vector is not used by RC4.
    virtual void Init(const void* key, uint32_t sizeBits, const void* initVector = nullptr);
    // Keys with the digest of text under a new hash object from makeHash.
    void InitKeyFromText(std::string_view text, const std::function<std::unique_ptr<TCK_hash>()>& makeHash);
    virtual void Wipe() { initialized_ = false; }
    virtual void Reset() = 0;
    virtual void EncryptBuffer(const void* input, void* output, uint32_t size) = 0;
    virtual void DecryptBuffer(const void* input, void* output, uint32_t size) = 0;

    // Encrypts the bytes and returns them as base64 text; "" stays "".
    std::string EncryptText(std::string_view text);
    // Base64 text back to the decrypted bytes; "" stays "".
    std::string DecryptText(std::string_view text);

    bool Initialized() const { return initialized_; }

protected:
    TCK_cipher() = default;
    bool initialized_ = false;
};

class TCK_rc4 final : public TCK_cipher {
public:
    static constexpr int kId = 19;
    static constexpr int kMaxKeySize = 2048;
    static std::string AlgorithmName() { return "RC4"; }
    // A published 40-bit vector: encrypt 5 bytes, Reset, decrypt them.
    static bool SelfTest();

    TCK_rc4() { Wipe(); }
    ~TCK_rc4() override {
        if (initialized_) Wipe();
    }

    int Id() const override { return kId; }
    std::string Algorithm() const override { return AlgorithmName(); }
    int MaxKeySize() const override { return kMaxKeySize; }

    void Init(const void* key, uint32_t sizeBits, const void* initVector = nullptr) override;
    void Wipe() override;
    void Reset() override;
    void EncryptBuffer(const void* input, void* output, uint32_t size) override;
    void DecryptBuffer(const void* input, void* output, uint32_t size) override { EncryptBuffer(input, output, size); }

    // The phone book's keying: the SHA-1 digest of the password's bytes.
    void InitKeyFromPassword(std::string_view password);

private:
    unsigned char perm_[256];
    unsigned char saved_[256];
};

} // namespace vl
