# Unity builds: a library's files are compiled a few at a time as one file, so the
# Qt headers they share (the widgets' headers above all) are parsed once for a
# batch instead of once for every file. With VL_UNITY=OFF (an option of the top
# CMakeLists.txt) every file is compiled on its own again.
#
# The files of a batch share one translation unit: their file-local names
# (anonymous namespaces) meet. A file whose file-local name is also one of a
# neighbour's in the same library is compiled on its own (VL_UNITY_SKIP, paths
# from the top folder); a new clash shows as a redefinition or an ambiguous call
# in the batch, and its file goes in the list; so does a file whose hot loop a
# batch makes slower. Files that use Qt's keywords as names (the Qt keyword
# rule of cmake/Precompiled.cmake) and files compiled without the precompiled
# header (VL_PCH_SKIP) stay on their own too, with the precompiled header or
# without it.
set(VL_UNITY_SKIP
  # Int32At
  core/ImageList.cpp
  core/StoredData.cpp
  # Trim
  core/IniFile.cpp
  # A using-directive for the whole file (std::chrono)
  core/Birthday.cpp
  # FromWin1252
  core/gui/CryptWindow.cpp
  core/gui/FindWindow.cpp
  # ToQt
  core/gui/DetailEditor.cpp
  # WithoutMnemonic
  core/gui/LanguageApplier.cpp
  # Shown
  comm/gui/HistoryWindow.cpp
  # The kernel's termios (termios2), which cannot meet the C library's
  comm/PosixSerialSpeed.cpp
  # The two halves of a fax call: Event, Response, Sleep, IsClass1ControlState
  fax/FaxReceiver.cpp
  fax/FaxSender.cpp
  # ReadAt
  fax/TelFaxJobHandler.cpp
  # kCtrlZ
  exchange/DelimitedImport.cpp
  # Speed, not a clash: GCC bounds a translation unit's growth by inlining as a
  # share of the whole unit, and in a batch the export's line loop lost the
  # inlined string appends it has on its own (about 5% slower).
  exchange/ContactExport.cpp)

# A batch of eight: enough files to share the headers' parsing, small enough
# that two cores still have batches to share out.
set(VL_UNITY_BATCH 8)

# vl_unity(<target>): the target's files compiled in batches.
function(vl_unity target)
  if(NOT VL_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VL_UNITY_BATCH})
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    # Decided here whether the precompiled header is on or off: a batch must
    # build the same way with either.
    vl_uses_qt_keywords(${source} keywords)
    if(relative IN_LIST VL_UNITY_SKIP OR relative IN_LIST VL_PCH_SKIP OR keywords)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# vl_unity_folder(<name>): the libraries of a folder, <name> and <name>_gui.
function(vl_unity_folder name)
  get_target_property(type ${name} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    vl_unity(${name})
  endif()
  if(TARGET ${name}_gui)
    vl_unity(${name}_gui)
  endif()
endfunction()
