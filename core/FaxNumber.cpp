#include "core/FaxNumber.h"

#include <QChar>
#include <QList>

#include <algorithm>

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

// A sign drawn beside a number: a mathematical, currency, modifier or other
// symbol (a heavy or circled plus, a cross, a telephone ...). Touching the
// number it may stand for a "+" or say something of it; the rest of the
// number would then call another subscriber.
// The dashes drawn as a minus sign are a number's layout, not a symbol.
bool IsSymbol(char32_t c) {
    if (KindOf(c) != Kind::Other) return false;
    switch (QChar::category(c)) {
    case QChar::Symbol_Math: case QChar::Symbol_Currency: case QChar::Symbol_Modifier: case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

// A number's sign that is not a plain digit: superscript, subscript, circled,
// fraction, Roman numerals ... Never a digit of the number, it is some other
// number's (a note's, a list's) or a digit the modem would not dial.
bool IsNumericSign(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Number_Other || category == QChar::Number_Letter;
}

bool IsBlank(char32_t c) { return KindOf(c) == Kind::Blank; }

// One character as text.
QString CharText(char32_t c) { return QString::fromUcs4(&c, 1); }

bool IsDot(char32_t c) {
    switch (c) {
    case U'.': case U'\u00B7': case U'\u2024': case U'\u2027': case U'\u30FB': case U'\uFF0E': return true;
    default: return false;
    }
}

bool IsSlash(char32_t c) {
    switch (c) {
    case U'/': case U'\u2044': case U'\u2215': case U'\uFF0F': return true;
    default: return false;
    }
}

// What the characters strictly between two digits of a paste (`from` and
// `to`, the digits' places) are to the number.
enum class Gap {
    Layout,      // blanks, brackets, a dash or a dot without blanks ...: one number
    ListComma,   // a comma written as in a list (", ", one comma after the digit
                 // with a blank after it; pauses come in runs or set apart by blanks)
    Slash,       // a slash, set off by blanks or not ("0221 / 1234567", "030/1234567",
                 // "12345/12346"), a dash or dots set off by blanks (" - ", ". ",
    SetOffDash,  // " . ", ".."): a number's parts set apart, or two numbers
    SetOffDots,  // joined; the digit groups on each side tell which
    Dash,        // a dash not set off by blanks on both sides ("555-1234",
                 // "0145678901-0145678902"): a number's layout, unless a whole
                 // number lies on each side of it
};

Gap GapOf(const QList<uint>& c, qsizetype from, qsizetype to) {
    qsizetype commas = 0, dots = 0, comma = -1;
    Gap setOff = Gap::Layout;
    for (qsizetype k = from + 1; k < to; ++k) {
        const bool blankBefore = k - 1 > from && IsBlank(c[k - 1]);
        const bool blankAfter = k + 1 < to && IsBlank(c[k + 1]);
        if (c[k] == U',') {
            ++commas;
            comma = k;
        } else if (IsDot(c[k])) {
            if (++dots > 1 || blankBefore || blankAfter) setOff = Gap::SetOffDots;
        } else if (IsSlash(c[k])) {
            // Written without blanks a slash joins two numbers as often as it
            // sets off an area code ("0145678901/0145678902", "030/1234567").
            setOff = Gap::Slash;
        } else if (KindOf(c[k]) == Kind::Dash) {
            if (blankBefore && blankAfter) setOff = Gap::SetOffDash;
            else if (setOff == Gap::Layout) setOff = Gap::Dash;
        }
    }
    if (commas == 1 && !IsBlank(c[comma - 1]) && comma + 1 < to && IsBlank(c[comma + 1])) return Gap::ListComma;
    return setOff;
}

// The most digits of an area code (a trunk "0" and up to five more), and of
// one number as a whole (fifteen, and an international access prefix).
constexpr qsizetype kMaxAreaCodeDigits = 6;
constexpr qsizetype kMaxNumberDigits = 17;
// The fewest digits of a whole number as it is written down: a subscriber's
// number (seven digits or more) with or without its area code. A dash
// written without blanks lays out groups shorter than that on one side at
// least ("555-123-4567", "9123-4567", "0221 1234567-68").
constexpr qsizetype kMinWholeNumberDigits = 7;

// The places of the digits in [start, end] that follow a gap joining two
// numbers. A list's comma always does. A slash (with blanks or without), a
// dash or dots set off by blanks lay out one number when they set apart the
// same way every group of it, short groups all ("01. 45. 67. 89. 01",
// "555 - 123 - 4567", "030/123/4567"), or when the one before them is an area
// code: a single group of a few digits that the rest is not a copy of
// ("0221 / 123 45 67", "030/1234567"). Anywhere else they join two numbers:
// after a group laid out otherwise ("01 45 67 89 01/01 45 67 89 02", and
// "0221 1234567/68", whose last digits are another number's or an
// extension's), after a whole number's worth ("0145678901/0145678902"), or
// between two groups alike ("12345 / 12346"). A dash written without blanks
// joins two numbers only where a whole number's digits lie on each side of it
// ("0145678901-0145678902", "01 45 67 89 01-01 45 67 89 02"): the digits
// before it since the number's start (or the last join), and all those after it.
QList<qsizetype> DigitsAfterAJoin(const QList<uint>& c, qsizetype start, qsizetype end) {
    QList<qsizetype> groupLength;  // the digit groups, in order
    QList<qsizetype> groupStart;   // the place of each group's first digit
    QList<Gap> gaps;               // gaps[k] lies between groups k and k + 1
    qsizetype digit = -1;
    for (qsizetype i = start; i <= end; ++i) {
        if (KindOf(c[i]) != Kind::Digit) continue;
        if (digit >= 0 && digit == i - 1) {
            ++groupLength.back();
        } else {
            if (digit >= 0) gaps << GapOf(c, digit, i);
            groupLength << 1;
            groupStart << i;
        }
        digit = i;
    }
    const qsizetype groups = groupLength.size();
    qsizetype digits = 0, longest = 0;
    for (const qsizetype n : groupLength) {
        digits += n;
        longest = std::max(longest, n);
    }
    // Set apart alike all along: the number's own layout.
    const bool alike = groups >= 3 && gaps.front() != Gap::Layout && gaps.front() != Gap::ListComma &&
                       std::all_of(gaps.begin(), gaps.end(), [&](Gap g) { return g == gaps.front(); });
    const bool laidOut = alike && longest <= kMaxAreaCodeDigits && digits <= kMaxNumberDigits;
    QList<qsizetype> joined;
    qsizetype sinceJoin = 0;  // the digits of the groups since the last join
    qsizetype ahead = digits;  // the digits of the groups after gap k
    for (qsizetype k = 0; k < gaps.size(); ++k) {
        sinceJoin += groupLength[k];
        ahead -= groupLength[k];
        bool joins = false;
        switch (gaps[k]) {
        case Gap::Layout: break;
        case Gap::ListComma: joins = true; break;
        case Gap::Dash: joins = sinceJoin >= kMinWholeNumberDigits && ahead >= kMinWholeNumberDigits; break;
        default: {
            const bool areaCode = k == 0 && groupLength[0] <= kMaxAreaCodeDigits &&
                                  !(groups == 2 && groupLength[1] == groupLength[0]);
            joins = !laidOut && !areaCode;
            break;
        }
        }
        if (joins) {
            joined << groupStart[k + 1];
            sinceJoin = 0;
        }
    }
    return joined;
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
    // A digit drawn otherwise (a superscript, a circled one) anywhere is some
    // other number's, or one the modem would not dial.
    if (std::any_of(characters.begin(), characters.end(), [](uint c) { return IsNumericSign(c); })) {
        pasted.Fault = TPastedNumberFault::OddDigit;
        for (const uint c : characters)
            if (IsNumericSign(c)) pasted.Sign += CharText(c);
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
        // No number in it: what typing it would keep ("#", a pause, the slash
        // that sets off what comes next ...).
        for (const uint c : characters) {
            const Kind kind = KindOf(c);
            if (IsSlash(c)) pasted.Number += QLatin1Char('/');
            else if (IsDot(c)) pasted.Number += QLatin1Char('.');
            else Append(pasted.Number, c, kind == Kind::LineBreak ? Kind::Blank : kind);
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
    // A symbol touching the number, before or after it (invisible formatting
    // between them aside), or within it.
    qsizetype before = start - 1, after = end + 1;
    while (before >= 0 && skipsFormat(before)) --before;
    while (after < count && skipsFormat(after)) ++after;
    const auto touching = [&](qsizetype i) {
        pasted.Fault = TPastedNumberFault::SignTouching;
        pasted.Sign = CharText(characters[i]);
        return pasted;
    };
    if (before >= 0 && IsSymbol(characters[before])) return touching(before);
    if (after < count && IsSymbol(characters[after])) return touching(after);
    const QList<qsizetype> joined = DigitsAfterAJoin(characters, start, end);
    qsizetype open = -1;
    for (qsizetype i = start; i <= end; ++i) {
        const Kind kind = KindOf(characters[i]);
        if (IsSymbol(characters[i])) return touching(i);
        if (kind == Kind::Other || kind == Kind::LineBreak) {
            pasted.Fault = TPastedNumberFault::NotOneNumber;
            return pasted;
        }
        if (kind == Kind::Open && i > first) open = i;
        if (kind == Kind::Close && i < last) open = -1;
        if (kind == Kind::Digit && joined.contains(i)) {
            pasted.Fault = TPastedNumberFault::NotOneNumber;
            return pasted;
        }
        Append(pasted.Number, characters[i], kind);
    }
    // Digits in brackets after the number ("(2)", a count or a note's mark),
    // not within it as a trunk prefix's "(0)" is.
    if (open >= 0) {
        pasted.Fault = TPastedNumberFault::NotOneNumber;
        return pasted;
    }
    pasted.Number = pasted.Number.trimmed();
    return pasted;
}

} // namespace vl
