# dravik_unit(<name> [FOLDERS <subfolders...>] DEPS <targets...>)
# One library per unit folder: every .cc next to the CMakeLists, and in the
# named subfolders that hold one concern of the unit each (tests and fuzzers
# live elsewhere), becomes part of dravik_<name>.
function(dravik_unit name)
  cmake_parse_arguments(U "" "" "FOLDERS;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  foreach(folder IN LISTS U_FOLDERS)
    file(GLOB folder_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cc)
    list(APPEND srcs ${folder_srcs})
  endforeach()
  add_library(dravik_${name} ${srcs})
  target_include_directories(dravik_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(dravik_${name} PRIVATE -Wall -Wextra)
  target_link_libraries(dravik_${name} PUBLIC ${U_DEPS})
endfunction()

# dravik_supervisor_beside(<target>): copies the process runner's supervisor
# program (src/dravik/base) and its node guard beside <target>'s program after
# each build, where the runner looks for them.
function(dravik_supervisor_beside target)
  add_dependencies(${target} dravik-supervise)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:dravik-supervise>
            $<TARGET_FILE_DIR:dravik-supervise>/dravik-node-guard.js $<TARGET_FILE_DIR:${target}>)
endfunction()

# dravik_unit_tests(<unit> DEPS <targets...> [LABELS <labels...>])
# Every *_test.cc in tests/<unit>/ is linked into one GoogleTest binary, with
# the shared test helpers of tests/support.
function(dravik_unit_tests unit)
  cmake_parse_arguments(T "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(NOT srcs)
    return()
  endif()
  add_executable(${unit}_tests ${srcs})
  target_compile_options(${unit}_tests PRIVATE -Wall -Wextra)
  target_link_libraries(${unit}_tests PRIVATE ${T_DEPS} dravik_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  dravik_supervisor_beside(${unit}_tests)
  # Labels go on the directory: gtest_discover_tests flattens its PROPERTIES
  # into one list, so a list value there would shift every later property.
  # For the same reason each environment property names one variable.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${unit} ${T_LABELS})
  gtest_discover_tests(${unit}_tests
    DISCOVERY_TIMEOUT 60
    # Tests never reach the network: models come from the local cache only.
    PROPERTIES ENVIRONMENT "HF_HUB_OFFLINE=1"
    ENVIRONMENT_MODIFICATION "DRAVIK_DEPS_DIR=set:${DRAVIK_DEPS_DIR}")
endfunction()
