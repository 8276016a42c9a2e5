#pragma once
// One QCoreApplication for a headless test program that needs Qt's event loop.
#include <QCoreApplication>

#include "QStringPrinter.h"

namespace vl::test {

inline QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "vellichorum-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace vl::test
