# Fails when a source includes a header it has no business seeing: one of a
# layer above its own, or one that another subsystem keeps private.
# Run by CTest: cmake -DSOURCE_DIR=<src> -DTESTS_DIR=<tests>
#   -DGENERATED_DIR=<build>/generated -P check_layers.cmake
#
# A layer is the first directory under src/, except that the DOS layer,
# common/dos, is a layer of its own inside common: it stands on common's
# plain helpers (texts, the failure types, the console), which use no file,
# and under the modules of common that are built on it (the text and record
# files).  A module of common that includes the DOS layer, itself or through
# another such module, is out of the DOS layer's reach.
#
# A header whose name ends in "internal.h" is private to its directory: only
# the sources beside it, and the tests of the same subsystem, include it.
#
# Tests are held to the layers too: a test under tests/X sees what src/X
# sees, and every header under tests/.  The whole-program tests (tests/app,
# tests/examples, tests/reliability) and the shared fixtures
# (tests/support) see every layer, as the programs they drive do.
cmake_policy(SET CMP0057 NEW)
set(allowed_common/dos common/dos)
set(allowed_common common common/dos)
set(allowed_config config common common/dos)
set(allowed_karntext karntext common)
set(allowed_msgbase msgbase karntext config common common/dos)
set(allowed_karn karn msgbase karntext config common common/dos)
set(allowed_app app karn msgbase karntext config common common/dos)
set(allowed_karncmd karncmd common common/dos)
set(allowed_karnmap karnmap karntext common common/dos)
set(every_layer app karn msgbase karntext config common common/dos karncmd karnmap)

# layer_of(RELATIVE OUT): the layer of a path relative to src/.
function(layer_of relative out)
  if(relative MATCHES "^common/dos/")
    set(${out} common/dos PARENT_SCOPE)
  else()
    string(REGEX MATCH "^[^/]+" first "${relative}")
    set(${out} "${first}" PARENT_SCOPE)
  endif()
endfunction()

# The headers of common that stand on the DOS layer, found to a fixed point.
file(GLOB common_headers RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/common/*.h")
set(above_dos "")
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(header IN LISTS common_headers)
    if(header IN_LIST above_dos)
      continue()
    endif()
    string(REGEX REPLACE "\\.h$" ".cc" implementation "${header}")
    set(lines "")
    foreach(part "${header}" "${implementation}")
      if(EXISTS "${SOURCE_DIR}/${part}")
        file(STRINGS "${SOURCE_DIR}/${part}" found REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        list(APPEND lines ${found})
      endif()
    endforeach()
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      if(included MATCHES "^common/dos/" OR included IN_LIST above_dos)
        list(APPEND above_dos "${header}")
        set(changed TRUE)
        break()
      endif()
    endforeach()
  endforeach()
endwhile()

set(violations "")

# check_includes(FILE SHOWN LAYERS SUBSYSTEM TEST): SHOWN names FILE in the
# report, LAYERS are the layers it may include, SUBSYSTEM is the first
# directory whose private headers it may see, TEST whether tests/ headers
# are in reach.
function(check_includes file shown layers subsystem test)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  get_filename_component(own_directory "${file}" DIRECTORY)
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(test AND (EXISTS "${TESTS_DIR}/${header}" OR EXISTS "${own_directory}/${header}"))
      continue()
    endif()
    if(NOT header MATCHES "/")
      string(APPEND violations "  ${shown}: \"${header}\" names no layer\n")
      continue()
    endif()
    if(DEFINED GENERATED_DIR AND EXISTS "${GENERATED_DIR}/${header}")
      continue()  # made by the build (the version), in no layer
    endif()
    if(NOT EXISTS "${SOURCE_DIR}/${header}")
      string(APPEND violations "  ${shown}: \"${header}\" is no header of src/\n")
      continue()
    endif()
    layer_of("${header}" included)
    if(included STREQUAL "common" AND "${layers}" STREQUAL "common/dos" AND NOT header IN_LIST above_dos)
      continue()  # one of common's plain helpers, below the DOS layer
    endif()
    list(FIND layers "${included}" position)
    if(position EQUAL -1)
      string(APPEND violations "  ${shown}: includes \"${header}\" from ${included}\n")
      continue()
    endif()
    if(header MATCHES "internal\\.h$")
      get_filename_component(header_directory "${header}" DIRECTORY)
      string(REGEX MATCH "^[^/]+" header_subsystem "${header}")
      if(test)
        if(NOT header_subsystem STREQUAL subsystem)
          string(APPEND violations "  ${shown}: includes \"${header}\", private to ${header_directory}\n")
        endif()
      elseif(NOT "${SOURCE_DIR}/${header_directory}" STREQUAL "${own_directory}")
        string(APPEND violations "  ${shown}: includes \"${header}\", private to ${header_directory}\n")
      endif()
    endif()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cc")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
  layer_of("${relative}" layer)
  if(NOT DEFINED allowed_${layer})
    string(APPEND violations "  src/${relative}: a directory of no known layer\n")
    continue()
  endif()
  check_includes("${source}" "src/${relative}" "${allowed_${layer}}" "" FALSE)
endforeach()

if(DEFINED TESTS_DIR)
  file(GLOB_RECURSE tests "${TESTS_DIR}/*.h" "${TESTS_DIR}/*.cc")
  foreach(test IN LISTS tests)
    file(RELATIVE_PATH relative "${TESTS_DIR}" "${test}")
    string(REGEX MATCH "^[^/]+" subsystem "${relative}")
    if(DEFINED allowed_${subsystem})
      set(layers ${allowed_${subsystem}})
    else()
      set(layers ${every_layer})
    endif()
    check_includes("${test}" "tests/${relative}" "${layers}" "${subsystem}" TRUE)
  endforeach()
endif()

if(NOT violations STREQUAL "")
  message(FATAL_ERROR "Includes that point up the layers or into another subsystem's private headers:\n${violations}")
endif()
