#pragma once
// SANE's "test" backend set up in a private configuration folder before any
// test runs (SANE reads SANE_CONFIG_DIR once, when it starts).
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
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
        KeepTestBackendLoaded();
    }

    // The "test" backend keeps a string of its own (strdup, 19 bytes) past
    // sane_exit; libsane then unloads the backend, and LeakSanitizer, no longer
    // seeing the backend's data, reports the string as leaked from an unknown
    // module, which no suppression can name. Holding the backend loaded from here
    // keeps its data in view (with it loaded the report is gone, so the string is
    // still referenced by the backend): the backend's memory is not ours, and any
    // leak of our own is still reported.
    static void KeepTestBackendLoaded() {
        void* sane = ::dlopen("libsane.so.1", RTLD_NOW | RTLD_LOCAL);
        Dl_info info{};
        if (!sane || !::dladdr(::dlsym(sane, "sane_init"), &info) || !info.dli_fname) return;
        const std::filesystem::path backend =
            std::filesystem::path(info.dli_fname).parent_path() / "sane" / "libsane-test.so.1";
        ::dlopen(backend.c_str(), RTLD_NOW | RTLD_LOCAL);  // never closed, on purpose
    }
    TempDir dir;
};

// Include in one test file only: registers the environment.
inline const auto* const kSaneTestBackend = ::testing::AddGlobalTestEnvironment(new SaneTestBackend);

} // namespace vl::test
