/*
 * Consumes bytes from the front of the buffers; a count beyond Size() throws before anything
 * changes, and OnBytesRemoved runs after the removal but not on Clear.
 */
#include "mail/NetBuffers.h"

#include "mail/NetErrors.h"

namespace vl {

std::string TNetSimpleBuffer::Extract(std::size_t count) {
    if (count > Size()) throw ENetNotEnoughDataInBuffer();
    // Copied before Remove, which may move or free these bytes.
    std::string result(Memory(), count);
    Remove(count);
    return result;
}

void TNetSimpleBuffer::Remove(std::size_t count) {
    if (count > data_.size()) throw ENetNotEnoughDataInBuffer();
    data_.erase(0, count);
    if (OnBytesRemoved) OnBytesRemoved(*this, count);
}

void TNetSimpleBuffer::Clear() { data_.clear(); }

void TNetManagedBuffer::Remove(std::size_t count) {
    if (count > Size()) throw ENetNotEnoughDataInBuffer();
    if (count == Size()) {
        data_.clear();
        prefix_ = 0;
    } else {
        prefix_ += count;
        // Append adds at the end of data_, so the consumed prefix can wait here until one erase
        // drops it all.
        if (prefix_ >= PackSize) {
            data_.erase(0, prefix_);
            prefix_ = 0;
        }
    }
    if (OnBytesRemoved) OnBytesRemoved(*this, count);
}

void TNetManagedBuffer::Clear() {
    data_.clear();
    prefix_ = 0;
}

} // namespace vl
