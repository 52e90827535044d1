# Folder convention: every .cpp of a folder belongs to the folder's library, except *_test.cpp,
# which make up the folder's test program (GoogleTest, one CTest entry per test, labelled by layer).

# ovix_folder(NAME <target> LABEL <layer> [DEPS ...] [TEST_DEPS ...])
function(ovix_folder)
  cmake_parse_arguments(F "" "NAME;LABEL" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(srcs)
    add_library(${F_NAME} STATIC ${srcs})
    target_include_directories(${F_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${F_NAME} PUBLIC ${F_DEPS})
  else()
    add_library(${F_NAME} INTERFACE)
    target_include_directories(${F_NAME} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${F_NAME} INTERFACE ${F_DEPS})
  endif()
  if(tests)
    ovix_test_program(${F_NAME}_test LABEL ${F_LABEL} SOURCES ${tests} DEPS ${F_NAME} ${F_TEST_DEPS})
  endif()
endfunction()

# ovix_test_program(<target> LABEL <layer> SOURCES ... [DEPS ...])
function(ovix_test_program target)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_DEPS} ovix_test_support GTest::gtest GTest::gmock)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

include(GoogleTest)
