# cmake -DCHECK=<CheckIncludes.cmake> -DLAYERS=<Layers.cmake> -DFIXTURE=<dir>
#       -DTOOL_FIXTURE=<dir> -DGENERATOR=<generator> -P ExpectRefusal.cmake
# The guards refuse what goes against the layers: the include check on a tree with
# an upward include and a window header in headless code, naming exactly those two,
# a folder declared to depend on a folder above it, and a tool beside the layers
# linking a library above what it uses or a window library in headless code.
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -DLAYER_MAP=${FIXTURE}/LayerMap.cmake -P ${CHECK}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT failed)
  message(FATAL_ERROR "the include check passed a tree with an upward include:\n${out}")
endif()
foreach(expected
    "core/Frame.cpp: includes \"fax/FaxServer.h\", but its folder does not use fax"
    "core/Plain.cpp: includes \"core/gui/Window.h\", a window header, in headless code"
    "2 include\\(s\\) go against")
  if(NOT out MATCHES "${expected}")
    message(FATAL_ERROR "the include check did not say \"${expected}\":\n${out}")
  endif()
endforeach()
foreach(innocent "core/gui/Window.cpp" "fax/FaxServer.cpp")
  if(out MATCHES "${innocent}")
    message(FATAL_ERROR "the include check refused ${innocent}, whose includes are within its layers:\n${out}")
  endif()
endforeach()

# A dependency on a folder that is not below.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/declare-upward.cmake
     "cmake_minimum_required(VERSION 3.25)\ninclude(${LAYERS})\nvl_layer_declare(core)\nvl_layer_declare(fax core)\nvl_layer_declare(comm fax)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/declare-upward.cmake
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT failed OR NOT out MATCHES "comm may not depend on fax")
  message(FATAL_ERROR "a folder was let depend on a folder above it:\n${out}")
endif()

# A tool's links, at configure: a table of what it links and what configure says.
foreach(case fax core "faxdesk=vlprobe links faxdesk" "fax_gui=vlprobe links fax_gui: headless code")
  string(REGEX MATCH "^([^=]*)=?(.*)$" pair "${case}")
  set(link "${CMAKE_MATCH_1}")
  set(refusal "${CMAKE_MATCH_2}")
  set(build ${CMAKE_CURRENT_BINARY_DIR}/toollink-${link})
  file(REMOVE_RECURSE ${build})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${TOOL_FIXTURE} -B ${build} -G ${GENERATOR}
                          -DLAYERS=${LAYERS} -DTOOL_LINK=${link}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(refusal AND (NOT failed OR NOT out MATCHES "${refusal}"))
    message(FATAL_ERROR "a tool linking ${link} was not refused with \"${refusal}\":\n${out}")
  elseif(NOT refusal AND failed)
    message(FATAL_ERROR "a tool linking ${link}, which it uses, was refused:\n${out}")
  endif()
endforeach()
message(STATUS "the layering guards refuse upward includes, dependencies and links of tools")
