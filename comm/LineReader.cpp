/*
 * Splits a stream into text lines through one fixed buffer. Construction measures the stream and
 * loads the first chunk; ReadLine then scans from pos_ to length_ and calls Fill whenever the
 * buffer runs dry, so a line may span several chunks. Fill alone sets EndOfText, and does so only
 * when a read brings no bytes.
 */
#include "comm/LineReader.h"

#include <algorithm>
#include <limits>

namespace vl {

namespace {
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;
} // namespace

TLineReader::TLineReader(std::istream& stream) : stream_(stream) {
    const auto here = stream_.tellg();
    if (here != std::istream::pos_type(-1)) {
        stream_.seekg(0, std::ios::end);
        const auto end = stream_.tellg();
        stream_.seekg(here);
        if (end != std::istream::pos_type(-1))
            StreamSize = static_cast<int32_t>(std::min<std::streamoff>(end, std::numeric_limits<int32_t>::max()));
    }
    // A failed tellg or seekg leaves the stream in a failed state, in which Fill would read
    // nothing.
    stream_.clear();
    Fill();
}

void TLineReader::Fill() {
    size_t count = 0;
    if (stream_) {
        stream_.read(buffer_.data(), kBufferSize);
        count = static_cast<size_t>(stream_.gcount());
    }
    BytesRead += static_cast<int32_t>(count);
    EndOfText = count == 0;
    length_ = count;
    if (count > 0 && count < kBufferSize) {
        // The last chunk: a closing Ctrl-Z is dropped, else the text gets a closing CR.
        if (buffer_[count - 1] == kCtrlZ) --length_;
        else if (buffer_[count - 1] != kCR) buffer_[length_++] = kCR;
    }
    // The array has one byte more than kBufferSize, so this zero fits even after a full chunk.
    buffer_[length_] = 0;
    pos_ = 0;
    // The LF of a CR LF pair that the buffer boundary split.
    if (crAtEnd_ && length_ > 0 && buffer_[0] == kLF) pos_ = 1;
    crAtEnd_ = false;
}

bool TLineReader::NothingLeft() {
    if (!EndOfText && pos_ >= length_) Fill();
    return EndOfText;
}

std::string TLineReader::ReadLine() {
    std::string line;
    for (;;) {
        const char* begin = buffer_.data() + pos_;
        const char* end = buffer_.data() + length_;
        const char* stop = std::find_if(begin, end, [](char c) { return c == kCR || c == kLF; });
        line.append(begin, stop);
        if (stop != end) {
            pos_ = static_cast<size_t>(stop - buffer_.data()) + 1;
            if (*stop == kCR) {
                // When the CR is the buffer's last byte, a following LF shows up only in the next
                // Fill; crAtEnd_ tells it to skip that LF.
                if (pos_ < length_ && buffer_[pos_] == kLF) ++pos_;
                else if (pos_ == length_) crAtEnd_ = true;
            }
            return line;
        }
        pos_ = length_;
        Fill();
        if (EndOfText) return line;
    }
}

} // namespace vl
