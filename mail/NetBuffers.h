#pragma once
// Byte buffers under the connection, and the byte sink that the message
// writer and the encoders write into (a socket, or a string in tests).
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vl {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void WriteBytes(const char* data, std::size_t count) = 0;
    void Write(std::string_view s) { WriteBytes(s.data(), s.size()); }
};

class StringSink final : public ByteSink {
public:
    void WriteBytes(const char* data, std::size_t count) override { Data.append(data, count); }
    std::string Data;
};

// A growable byte stream; Extract and Remove consume from the front.
class TNetSimpleBuffer {
public:
    virtual ~TNetSimpleBuffer() = default;
    std::function<void(TNetSimpleBuffer&, std::size_t)> OnBytesRemoved;

    virtual const char* Memory() const { return data_.data(); }
    virtual std::size_t Size() const { return data_.size(); }
    void Append(const char* p, std::size_t n) { data_.append(p, n); }
    // First count bytes as a string, removed from the buffer.
    std::string Extract(std::size_t count);
    virtual void Remove(std::size_t count);
    virtual void Clear();

protected:
    std::string data_;
};

// Consumes from the front without moving memory until the consumed prefix
// reaches PackSize.
class TNetManagedBuffer final : public TNetSimpleBuffer {
public:
    static constexpr std::size_t PackSize = 32768;
    const char* Memory() const override { return data_.data() + prefix_; }
    std::size_t Size() const override { return data_.size() - prefix_; }
    void Remove(std::size_t count) override;
    void Clear() override;

private:
    std::size_t prefix_ = 0;
};

} // namespace vl
