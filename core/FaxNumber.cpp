#include "core/FaxNumber.h"

#include <QChar>
#include <QList>

namespace vl {

namespace {

// What a character of pasted text is to a fax number.
enum class Kind {
    Digit,      // of any script
    Dial,       // "*", "#", "," (a pause)
    Open,       // "(" or a full-width one
    Close,      // ")" or a full-width one
    Dash,       // "-" and the dashes, hyphens and minus signs drawn like it
    Blank,      // a blank of any kind but a line break
    Dropped,    // dots, slashes, square brackets, invisible formatting
    LineBreak,
    Other,      // letters, a colon, ...
};

Kind KindOf(char32_t c) {
    switch (c) {
    case U'*': case U'#': case U',': return Kind::Dial;
    case U'(': case U'\uFF08': return Kind::Open;
    case U')': case U'\uFF09': return Kind::Close;
    case U'-': case U'\u2010': case U'\u2011': case U'\u2012': case U'\u2013': case U'\u2014': case U'\u2015':
    case U'\u2212': case U'\uFE58': case U'\uFE63': case U'\uFF0D':
        return Kind::Dash;
    case U'.': case U'/': case U'[': case U']': case U'\u00B7': case U'\u2024': case U'\u2027': case U'\u2044':
    case U'\u2215': case U'\u30FB': case U'\uFF0E': case U'\uFF0F': case U'\uFF3B': case U'\uFF3D':
        return Kind::Dropped;
    case U'\n': case U'\r': case U'\v': case U'\f': case U'\u0085': case U'\u2028': case U'\u2029':
        return Kind::LineBreak;
    default: break;
    }
    if (QChar::isDigit(c)) return Kind::Digit;
    if (QChar::isSpace(c)) return Kind::Blank;
    // Zero-width spaces, direction marks, a soft hyphen: a copied number often
    // holds them, and they show nothing.
    if (QChar::category(c) == QChar::Other_Format) return Kind::Dropped;
    return Kind::Other;
}

// What `c` (of `kind`) is in the field, or nothing.
void Append(QString& out, char32_t c, Kind kind) {
    switch (kind) {
    case Kind::Digit: out += QChar(u'0' + QChar::digitValue(c)); break;
    case Kind::Dial: out += QChar(static_cast<char16_t>(c)); break;
    case Kind::Open: out += QLatin1Char('('); break;
    case Kind::Close: out += QLatin1Char(')'); break;
    case Kind::Dash: out += QLatin1Char('-'); break;
    case Kind::Blank: out += QLatin1Char(' '); break;
    default: break;
    }
}

} // namespace

TPastedFaxNumber FaxNumberOfPaste(QStringView text) {
    TPastedFaxNumber pasted;
    const QList<uint> characters = text.toUcs4();
    if (std::any_of(characters.begin(), characters.end(), [](uint c) { return IsPlusSign(c); })) {
        pasted.Fault = TPastedNumberFault::PlusSign;
        return pasted;
    }
    const qsizetype count = characters.size();
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < count; ++i) {
        if (KindOf(characters[i]) == Kind::Digit) {
            if (first < 0) first = i;
            last = i;
        }
    }
    if (first < 0) {
        // No number in it: what typing it would keep ("#", a pause ...).
        for (const uint c : characters) {
            const Kind kind = KindOf(c);
            Append(pasted.Number, c, kind == Kind::LineBreak ? Kind::Blank : kind);
        }
        pasted.Number = pasted.Number.trimmed();
        return pasted;
    }
    // The number's own characters touching its first and last digit: an
    // opening bracket or a service code's "*" before, a closing bracket or a
    // "#" after. A label's sign set apart by a blank stays the label's.
    auto skipsFormat = [&](qsizetype i) { return KindOf(characters[i]) == Kind::Dropped && !QChar::isPrint(characters[i]); };
    qsizetype start = first;
    for (qsizetype i = first - 1; i >= 0; --i) {
        const Kind kind = KindOf(characters[i]);
        if (kind == Kind::Open || characters[i] == U'*') start = i;
        else if (!skipsFormat(i)) break;
    }
    qsizetype end = last;
    for (qsizetype i = last + 1; i < count; ++i) {
        const Kind kind = KindOf(characters[i]);
        if (kind == Kind::Close || characters[i] == U'#') end = i;
        else if (!skipsFormat(i)) break;
    }
    for (qsizetype i = start; i <= end; ++i) {
        const Kind kind = KindOf(characters[i]);
        if (kind == Kind::Other || kind == Kind::LineBreak) {
            pasted.Fault = TPastedNumberFault::NotOneNumber;
            return pasted;
        }
        Append(pasted.Number, characters[i], kind);
    }
    pasted.Number = pasted.Number.trimmed();
    return pasted;
}

} // namespace vl
