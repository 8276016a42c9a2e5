#pragma once
// GoogleTest shows a QString it compares (EXPECT_EQ, a QStringList's items) as
// its text: UTF-8 in double quotes, with quotes, backslashes and control
// characters escaped; without this it shows the object's bytes. GoogleTest
// finds the printer by argument-dependent lookup in QString's namespace, the
// global one; QtTestApp.h, QtCoreTestApp.h and WindowTexts.h include it, and
// a test program that compares QStrings without them includes it itself.
#include <QString>

#include <cstdio>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    if (text.isNull()) {
        *out << "QString()";
        return;
    }
    *out << '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"': *out << "\\\""; break;
        case '\\': *out << "\\\\"; break;
        case '\n': *out << "\\n"; break;
        case '\r': *out << "\\r"; break;
        case '\t': *out << "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
                *out << escaped;
            } else {
                *out << c;
            }
        }
    }
    *out << '"';
}
