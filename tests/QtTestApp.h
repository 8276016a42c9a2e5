#pragma once
// One QApplication for a widget test program (offscreen platform by default).
#include <QApplication>
#include <cstdlib>

#include "QStringPrinter.h"

namespace vl::test {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "vellichorum-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

} // namespace vl::test
