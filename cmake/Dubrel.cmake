# Shared build settings and the two helpers every folder uses.

add_library(dubrel_options INTERFACE)
target_compile_options(dubrel_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow
  $<$<CONFIG:Release>:-O2>)
target_include_directories(dubrel_options INTERFACE ${PROJECT_SOURCE_DIR})
if(DUBREL_SANITIZE)
  target_compile_options(dubrel_options INTERFACE
    -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=undefined,float-cast-overflow
    -fno-omit-frame-pointer)
  target_link_options(dubrel_options INTERFACE -fsanitize=address,undefined,float-cast-overflow)
  set(DUBREL_TEST_ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan-suppressions.txt")
endif()
# The programs the tests start read no settings file of the person running them.
list(APPEND DUBREL_TEST_ENVIRONMENT "XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/tests/no-config")

# dubrel_library(NAME DEPS...): a static library of every .cpp in the calling folder
# (subfolders excluded), linked to DEPS. Folders that have no sources yet give an
# interface library, so later folders can name them already.
function(dubrel_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC dubrel_options ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE dubrel_options ${ARGN})
  endif()
endfunction()

# dubrel_tests(NAME DEPS...): one GoogleTest program of every .cpp in the calling
# folder, its cases registered with CTest, linked with the headless host every test may
# install, with the video plugin beside it. Nothing is made while the folder is empty.
function(dubrel_tests name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} dubrel_headless dubrel_test_main)
  target_compile_definitions(${name} PRIVATE
    DUBREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    DUBREL_TESTDATA_DIR="${DUBREL_TESTDATA_DIR}"
    DUBREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  dubrel_beside_video_plugin(${name})
  # Cases are named by their name generators: the test name is the case's name, without
  # a dump of its parameter's bytes appended.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS ${name}
    ENVIRONMENT "${DUBREL_TEST_ENVIRONMENT}")
endfunction()

# dubrel_beside_video_plugin(TARGET): a link to the intro video's decoder plugin in the
# program's folder, where the program looks for it (an install copies the plugin to
# lib/dubrel, which the program looks in as well).
function(dubrel_beside_video_plugin target)
  add_dependencies(${target} dubrel_video_ffmpeg)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:dubrel_video_ffmpeg>
            $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_NAME:dubrel_video_ffmpeg>
    VERBATIM)
endfunction()
