#pragma once
// Hash kit: an abstract hash and SHA-1 (FIPS 180-1). The phone book
// encryption keys its cipher with the SHA-1 digest of the password.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Errors.h"

namespace vl {

// "Hash not initialized"
class ECK_hash : public Exception {
public:
    using Exception::Exception;
};

class TCK_hash {
public:
    virtual ~TCK_hash() = default;
    TCK_hash(const TCK_hash&) = delete;
    TCK_hash& operator=(const TCK_hash&) = delete;

    virtual int Id() const = 0;
    virtual std::string Algorithm() const = 0;
    virtual int HashSize() const = 0; // bits

    virtual void Init() = 0;
    virtual void Update(const void* buffer, uint32_t size) = 0;
    virtual void Final(void* digest) = 0;
    virtual void Wipe() = 0;

    void UpdateText(std::string_view text) { Update(text.data(), static_cast<uint32_t>(text.size())); }
    bool Initialized() const { return initialized_; }

protected:
    TCK_hash() = default;
    bool initialized_ = false;
};

class TCK_sha1 final : public TCK_hash {
public:
    static constexpr int kId = 2;
    static constexpr int kHashSize = 160;
    static std::string AlgorithmName() { return "SHA1"; }
    // The two FIPS 180-1 messages; the program itself never calls it.
    static bool SelfTest();

    TCK_sha1() { Wipe(); }
    ~TCK_sha1() override {
        if (initialized_) Wipe();
    }

    int Id() const override { return kId; }
    std::string Algorithm() const override { return AlgorithmName(); }
    int HashSize() const override { return kHashSize; }

    void Init() override;
    void Update(const void* buffer, uint32_t size) override;
    void Final(void* digest) override; // 20 bytes
    void Wipe() override;

    // Convenience for callers and tests: the 20-byte digest of bytes.
    static std::string Digest(std::string_view bytes);

private:
    void Compress();

    uint32_t lenHi_ = 0, lenLo_ = 0;
    uint32_t index_ = 0;
    uint32_t chain_[5] = {};
    unsigned char block_[64] = {};
};

} // namespace vl
