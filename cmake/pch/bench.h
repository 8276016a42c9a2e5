// Benchmark programs.
#pragma once

#include "headless.h"

#include <cstdlib>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
