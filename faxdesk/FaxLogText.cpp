/*
 * Turns the bytes of a fax report into the lines of a log window. A small reader walks the bytes
 * field by field, and each line is added as soon as its field is read, so the first field that
 * can't be read ends the listing with the earlier ones already in place. The fields must be read
 * in the order in which EncodeFaxReportRecord writes them.
 */
#include "faxdesk/FaxLogText.h"

#include "core/Language.h"

#include <cstring>
#include <optional>

namespace vl {

const char* const kFaxLogSeparator = "_________________________________________________";

namespace {

// Reads the report's fields in order; every read says whether it delivered.
class FieldReader {
public:
    explicit FieldReader(std::string_view data) : data_(data) {}
    std::optional<int32_t> Int32() {
        if (data_.size() - pos_ < 4) return std::nullopt;
        uint32_t v = 0;
        // Lowest byte first: the bytes 2C 01 00 00 give 0x12C, which is 300.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(data_[pos_ + static_cast<size_t>(i)]);
        pos_ += 4;
        return static_cast<int32_t>(v);
    }
    std::optional<std::string> Text() {
        const auto count = Int32();
        // A count the file does not hold (negative, or past its end) ends the read.
        if (!count || *count < 0 || static_cast<size_t>(*count) > data_.size() - pos_) {
            pos_ = data_.size();
            return std::nullopt;
        }
        std::string text(data_.substr(pos_, static_cast<size_t>(*count)));
        pos_ += static_cast<size_t>(*count);
        return text;
    }
    std::optional<TDateTime> DateTime() {
        if (data_.size() - pos_ < 8) return std::nullopt;
        double v = 0;
        // Copied rather than read through a pointer, because the texts before it have any length
        // and the eight bytes may lie unaligned.
        std::memcpy(&v, data_.data() + pos_, 8);
        pos_ += 8;
        return v;
    }
    bool AtEnd() const { return pos_ >= data_.size(); }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

} // namespace

std::vector<std::string> BuildFaxLogLines(std::string_view report, const TFaxLogTextSource& source) {
    // A caption missing from the source reads as an empty text, so a short caption list still
    // shows the values.
    auto caption = [&source](size_t i) { return i < source.Captions.size() ? source.Captions[i] : std::string(); };
    const TUser& u = source.Identity;
    std::vector<std::string> lines{u.Company, u.Name, u.Street, u.ZipCode, u.State + "  " + u.Country, ""};
    FieldReader in(report);
    for (int n = 1; !in.AtEnd(); ++n) {
        if (auto sender = in.Text()) {
            lines.push_back(kFaxLogSeparator);
            lines.push_back("Fax N: " + std::to_string(n));
            lines.push_back(caption(0) + *sender);
        } else {
            break;
        }
        bool complete = true;
        std::string faxNumber;
        // Captions 1 to 5 follow the file's order, but the result, read last, uses caption 6,
        // while pages and date use 7 and 8. The first of these texts is kept because the result's
        // text needs the fax number.
        for (size_t c = 1; c <= 5 && complete; ++c) {
            if (auto text = in.Text()) {
                lines.push_back(caption(c) + *text);
                if (c == 1) faxNumber = *text;
            } else {
                complete = false;
            }
        }
        if (!complete) break;
        if (auto pages = in.Int32()) lines.push_back(caption(7) + std::to_string(*pages));
        else break;
        if (auto at = in.DateTime()) lines.push_back(caption(8) + source.DateTimeText(*at));
        else break;
        if (auto result = in.Int32()) {
            // Only the low 16 bits count: the stored 0x0000FFFF becomes -1.
            const auto code = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(*result) & 0xFFFF));
            lines.push_back(caption(6) + WithFaxNumber(source.ResultText(code), faxNumber));
            lines.push_back(kFaxLogSeparator);
            lines.push_back("");
        } else {
            break;
        }
    }
    return lines;
}

} // namespace vl
