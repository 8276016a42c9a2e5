# Precompiled headers: the standard library, the test frameworks and a few Qt
# classes are parsed once for each kind of target instead of once for every
# source file.
#
# Each kind has one header in cmake/pch/ and one small host target that compiles
# it; every target of that kind reuses the host's compiled header (REUSE_FROM).
# A target and its host get the same compiler options (the build's flags, the
# sanitizers) and the same Qt definitions, so the compiled header stays valid;
# -Winvalid-pch tells when it does not. The headers only add includes: with
# VL_PCH=OFF (an option of the top CMakeLists.txt) every file still has to
# compile on its own.
set(VL_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# ccache takes a file compiled with a precompiled header only when told that the
# header's definitions and time macros may be left out of its hash.
foreach(lang C CXX)
  if(VL_PCH AND CMAKE_${lang}_COMPILER_LAUNCHER MATCHES "ccache$")
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
        CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_${lang}_COMPILER_LAUNCHER})
  endif()
endforeach()
# Files compiled without the precompiled header (paths from the top folder).
# With the compiled header GCC 12 inlines the string building in these files
# differently and warns of a std::string copy out of bounds that cannot happen
# (-Warray-bounds in char_traits.h); parsed as text they compile clean.
set(VL_PCH_SKIP
  mail/NetMessageClient.cpp
  exchange/gui/PreviewWindow.cpp
  tests/exchange/mutation_test.cpp
  tests/exchange/report_test.cpp
  tests/fax/framing_test.cpp
  tests/faxdesk/fax_result_texts_test.cpp
  tests/faxdesk/fax_submission_test.cpp
  bench/core/phone_book_bench.cpp
  bench/exchange/import_bench.cpp
  bench/exchange/report_bench.cpp
  bench/mail/encode_bench.cpp)

# vl_uses_qt_keywords(<source> <out>): whether the file uses "slots", "signals"
# or "emit" as names and includes no Qt header. Qt's headers make them keywords:
# such a file compiles only where no Qt header came before it, so neither with a
# precompiled header nor in a unity batch.
function(vl_uses_qt_keywords source out)
  set(${out} FALSE PARENT_SCOPE)
  if(source MATCHES "\\.(cpp|cc|cxx)$" AND EXISTS ${source})
    file(STRINGS ${source} keyword_lines
         REGEX "^[ \t]*[^/ \t*].*[^A-Za-z0-9_](slots|signals|emit)[^A-Za-z0-9_:]")
    file(STRINGS ${source} qt_lines REGEX "#include [<\"](Q[A-Za-z]|qt)")
    if(keyword_lines AND NOT qt_lines)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

# vl_precompile(<target> <kind>)
#   headless  libraries without windows
#   window    window libraries: + a few QtCore classes
#   test      test programs: + GoogleTest and a few QtCore classes
#   bench     benchmark programs: + Google Benchmark
function(vl_precompile target kind)
  if(NOT VL_PCH)
    return()
  endif()
  set(host vl_pch_${kind})
  if(kind STREQUAL "headless")
    set(libs Qt6::Core)
  elseif(kind STREQUAL "window")
    set(libs Qt6::Core)
  elseif(kind STREQUAL "test")
    set(libs Qt6::Core GTest::gtest)
  elseif(kind STREQUAL "bench")
    set(libs Qt6::Core benchmark::benchmark)
  else()
    message(FATAL_ERROR "vl_precompile: no kind '${kind}'")
  endif()
  if(NOT TARGET ${host})
    add_library(${host} OBJECT ${VL_PCH_DIR}/host.cpp)
    set_target_properties(${host} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_link_libraries(${host} PRIVATE ${libs})
    target_precompile_headers(${host} PRIVATE ${VL_PCH_DIR}/${kind}.h)
    if(kind STREQUAL "test")
      # The test programs' options (-O1), which the compiled header must share.
      target_compile_options(${host} PRIVATE ${VL_TEST_OPTIONS})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
  target_compile_options(${target} PRIVATE -Winvalid-pch)
  # A file that uses Qt's keywords as names is compiled without the Qt headers.
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(relative IN_LIST VL_PCH_SKIP)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    else()
      vl_uses_qt_keywords(${source} keywords)
      if(keywords)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()

# vl_precompile_folder(<name>): the libraries of a folder, <name> and <name>_gui.
# A folder with windows only has no headless code (its <name> is an interface).
function(vl_precompile_folder name)
  get_target_property(type ${name} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    vl_precompile(${name} headless)
  endif()
  if(TARGET ${name}_gui)
    vl_precompile(${name}_gui window)
  endif()
endfunction()
