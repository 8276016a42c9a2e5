// Test programs: GoogleTest, the standard headers and the QtCore classes that most
// tests include. Nothing here reads a definition that differs between test
// programs (Qt's QT_*_LIB and QT_TESTCASE_* do in its test and module headers),
// so one compiled header serves them all.
#pragma once

#include "headless.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>
