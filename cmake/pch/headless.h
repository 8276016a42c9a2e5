// Libraries without windows: the standard headers that most of their files
// include. Kept small on purpose: loading a compiled header costs time in every
// file, and a big one (Qt's module headers) costs more than it saves.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
