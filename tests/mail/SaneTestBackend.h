#pragma once
// SANE's "test" backend set up in a private configuration folder before any
// test runs (SANE reads SANE_CONFIG_DIR once, when it starts).
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vl::test {

class SaneTestBackend : public ::testing::Environment {
public:
    void SetUp() override {
        std::ofstream(dir.File("dll.conf")) << "test\n";
        std::ofstream(dir.File("test.conf"))
            << "number_of_devices 1\nmode Color\ndepth 8\nhand-scanner false\nthree-pass false\n"
               "resolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\nresolution 50.0\n"
               "test-picture \"Color pattern\"\ngeometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\n"
               "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n";
        ::setenv("SANE_CONFIG_DIR", dir.Path().c_str(), 1);
    }
    TempDir dir;
};

// Include in one test file only: registers the environment.
inline const auto* const kSaneTestBackend = ::testing::AddGlobalTestEnvironment(new SaneTestBackend);

} // namespace vl::test
