# Build helpers. The layers, bottom first, are set once in the top CMakeLists.txt (OVIX_LAYERS);
# a folder only links to folders of its own layer or of layers listed before it.
#
# Folder rule: a folder with C++ sources has a CMakeLists.txt, usually the one line
#
#   ovix_folder(NAME <target> LAYER <layer> [SUBDIRS <dir>...] [MODULE] [THREADS] [DEPS ...] [TEST_DEPS ...])
#
# Every .cpp of the folder (and of the SUBDIRS named, which are gathered into the same library)
# belongs to the library <target>, except *_test.cpp, which make up the test program
# <target>_test (GoogleTest, one CTest entry per test, labelled <layer>). The library joins the
# layer's target <layer>; a library named like its layer is the layer's target itself. Then every
# child folder with a CMakeLists.txt is added; a child folder with .cpp files and no CMakeLists.txt
# (and not gathered by SUBDIRS) stops the configure. A folder without sources of its own that
# only holds children calls ovix_children().
#
# Both file globs are CONFIGURE_DEPENDS, so a new .cpp or child folder is picked up by the next build.
#
# Module rule: a library with static registrations keeps all of them in one <part>_module.cpp,
# which also defines the anchor `extern "C" void ovix_<target>_module() {}`. MODULE names that
# anchor as undefined on every link of the library, so no program can drop the registrations.
#
# THREADS: the folder's tests run threads of their own; they are labelled `threads` too, and the
# `threads` preset (ThreadSanitizer) builds and runs every test so labelled.
#
# LABEL is the old name of LAYER and is still accepted.

# The layers up to and including `last`.
function(ovix_layers_upto out last)
  set(result)
  foreach(layer ${OVIX_LAYERS})
    list(APPEND result ${layer})
    if(layer STREQUAL last)
      set(${out} ${result} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "ovix_layers_upto: ${last} is not a layer (${OVIX_LAYERS})")
endfunction()

# The layers of the client core: every layer below the tools.
function(ovix_core_layers out)
  ovix_layers_upto(upto tools)
  list(POP_BACK upto)
  set(${out} ${upto} PARENT_SCOPE)
endfunction()

# Adds every child folder of `dir` that has a CMakeLists.txt; a child with .cpp files and no
# CMakeLists.txt is an error unless it is in `gathered` (then its own children are checked).
function(ovix_add_children_of dir gathered)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(NOT IS_DIRECTORY ${child})
      continue()
    endif()
    get_filename_component(leaf ${child} NAME)
    if(leaf MATCHES "^\\." OR leaf STREQUAL "build")
      continue()
    endif()
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${child})
    if(rel IN_LIST gathered)
      if(EXISTS ${child}/CMakeLists.txt)
        message(FATAL_ERROR "${child}: gathered by its parent's SUBDIRS, so it has no CMakeLists.txt of its own")
      endif()
      ovix_add_children_of(${child} "${gathered}")
    elseif(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    else()
      file(GLOB_RECURSE stray CONFIGURE_DEPENDS ${child}/*.cpp ${child}/*.cc)
      if(stray)
        message(FATAL_ERROR "${child} holds C++ sources but no CMakeLists.txt (add one with ovix_folder)")
      endif()
    endif()
  endforeach()
endfunction()

# ovix_children(): adds the current folder's children, for a folder that is no ovix_folder
# (a parent without sources of its own, or app/).
function(ovix_children)
  ovix_add_children_of(${CMAKE_CURRENT_SOURCE_DIR} "")
endfunction()

# Joins `target` to the target of `layer`, made on first use.
function(ovix_join_layer target layer)
  if(NOT layer IN_LIST OVIX_LAYERS)
    message(FATAL_ERROR "${target}: ${layer} is not a layer (${OVIX_LAYERS})")
  endif()
  if(target STREQUAL layer)
    return()  # the layer's own library (made before any other of the layer)
  endif()
  if(NOT TARGET ${layer})
    add_library(${layer} INTERFACE)
  endif()
  target_link_libraries(${layer} INTERFACE ${target})
endfunction()

function(ovix_folder)
  cmake_parse_arguments(F "MODULE;THREADS" "NAME;LAYER;LABEL" "SUBDIRS;DEPS;TEST_DEPS" ${ARGN})
  if(F_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ovix_folder: unknown arguments ${F_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT F_LAYER)
    set(F_LAYER ${F_LABEL})
  endif()
  if(NOT F_NAME OR NOT F_LAYER)
    message(FATAL_ERROR "ovix_folder: NAME and LAYER are required")
  endif()

  set(srcs)
  set(tests)
  foreach(dir . ${F_SUBDIRS})
    set(abs ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    if(NOT IS_DIRECTORY ${abs})
      message(FATAL_ERROR "${F_NAME}: SUBDIRS names ${dir}, which is not a folder")
    endif()
    file(GLOB s CONFIGURE_DEPENDS ${abs}/*.cpp)
    file(GLOB t CONFIGURE_DEPENDS ${abs}/*_test.cpp)
    if(t)
      list(REMOVE_ITEM s ${t})
    endif()
    list(APPEND srcs ${s})
    list(APPEND tests ${t})
  endforeach()

  if(srcs)
    add_library(${F_NAME} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${F_NAME} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${F_NAME} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${F_NAME} ${scope} ${F_DEPS})

  if(F_MODULE)
    set(anchor ovix_${F_NAME}_module)
    set(module_files)
    foreach(s ${srcs})
      if(s MATCHES "_module\\.cpp$")
        list(APPEND module_files ${s})
      endif()
    endforeach()
    list(LENGTH module_files count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "${F_NAME}: MODULE needs exactly one <part>_module.cpp, found ${count}")
    endif()
    file(STRINGS ${module_files} has_anchor REGEX "extern \"C\" void ${anchor}\\(")
    if(NOT has_anchor)
      message(FATAL_ERROR "${module_files} must define extern \"C\" void ${anchor}()")
    endif()
    target_link_options(${F_NAME} INTERFACE "LINKER:--undefined=${anchor}")
  endif()

  ovix_join_layer(${F_NAME} ${F_LAYER})
  if(tests)
    set(threads)
    if(F_THREADS)
      set(threads THREADS)
    endif()
    ovix_test_program(${F_NAME}_test LABEL ${F_LAYER} ${threads} SOURCES ${tests} DEPS ${F_NAME} ${F_TEST_DEPS})
  endif()
  ovix_add_children_of(${CMAKE_CURRENT_SOURCE_DIR} "${F_SUBDIRS}")
endfunction()

# ovix_testing(NAME <target> [DEPS ...]): a layer's test support in <layer>/testing/, files
# named <area>_test_support.h, in a namespace `test_support` (never `testing`, which would hide
# GoogleTest's). A test-only target: it joins no layer, and only test programs link it (TEST_DEPS).
function(ovix_testing)
  cmake_parse_arguments(S "" "NAME" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${S_NAME} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${S_NAME} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${S_NAME} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${S_NAME} ${scope} ${S_DEPS} GTest::gtest GTest::gmock)
endfunction()

# ovix_test_program(<target> LABEL <layer> [THREADS] SOURCES ... [DEPS ...]): a GoogleTest
# program with one CTest entry per test, labelled <layer> (and `threads` with THREADS).
function(ovix_test_program target)
  cmake_parse_arguments(T "THREADS" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  if(T_THREADS)
    # The discovered tests take one label from the discovery; the folder's directory label adds
    # `threads` to every test of the folder.
    set_property(DIRECTORY APPEND PROPERTY LABELS threads)
    if(NOT TARGET ovix_threads_tests)
      add_custom_target(ovix_threads_tests)
    endif()
    add_dependencies(ovix_threads_tests ${target})
  endif()
  target_link_libraries(${target} PRIVATE ${T_DEPS} ovix_test_support GTest::gtest GTest::gmock)
  # Test names keep their parameter's index or name: a printed value would show raw bytes
  # (addresses among them) for the table rows that have no printer.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

include(GoogleTest)
