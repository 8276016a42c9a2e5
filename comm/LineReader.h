#pragma once
// A buffered reader of text lines over a stream it does not own (the text-to-fax
// conversion, a cover text). A line ends at CR, CR LF or a lone LF; a Ctrl-Z at the
// end of the text ends it; NUL bytes are text like any other.
#include <array>
#include <cstdint>
#include <istream>
#include <string>

namespace vl {

class TLineReader {
public:
    static constexpr size_t kBufferSize = 4096;

    explicit TLineReader(std::istream& stream);

    // The next line without its line end. Read lines while EndOfText is false: text
    // that does not end in a line end gives its last line and then one empty line;
    // text ending in a line end gives an empty line before that; text ending in
    // Ctrl-Z gives its last line on the call that meets the end.
    std::string ReadLine();
    // Whether the text holds no more bytes. When the buffer is used up it is
    // filled now, so that EndOfText is set at once instead of by the next
    // ReadLine (which would give the closing empty line).
    bool NothingLeft();

    bool EndOfText = false;
    int32_t BytesRead = 0;   // bytes taken from the stream so far
    int32_t StreamSize = 0;  // the stream's size when the reader was made

private:
    void Fill();

    std::istream& stream_;
    std::array<char, kBufferSize + 1> buffer_{};
    size_t length_ = 0;
    size_t pos_ = 0;
    bool crAtEnd_ = false;  // the last line ended at a CR that was the buffer's last byte
};

} // namespace vl
