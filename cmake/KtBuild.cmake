# Build configurations and the helpers every folder uses.
#
#   KT_SANITIZE=address  Debug with AddressSanitizer and UndefinedBehaviorSanitizer (the test build)
#   KT_SANITIZE=thread   ThreadSanitizer; only the tests marked THREADING are built and run
#   (none)               plain build; Release builds the programs and the benchmarks
#   KT_FUZZ=ON           with clang: fuzz targets are real libFuzzer programs

set(KT_SANITIZE "" CACHE STRING "address, thread or empty")
option(KT_FUZZ "Build fuzz targets with libFuzzer (clang only)" OFF)
option(KT_BENCH "Build the benchmarks" OFF)
option(KT_TESTS "Build the tests" ON)

if(KT_FUZZ)
  # Every library of the fuzz build needs the coverage instrumentation.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

add_compile_options(-Wall -Wextra -fno-omit-frame-pointer)
if(KT_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KT_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(NOT KT_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KT_SANITIZE must be address, thread or empty")
endif()
if(KT_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
  # Sanitized tests at -O0 are needlessly slow.
  add_compile_options(-O1)
endif()

# The project's own source and build folders, also when it is a subdirectory of another project.
get_filename_component(KT_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(KT_BINARY_ROOT ${PROJECT_BINARY_DIR})

# kt_testing_library(NAME [DEPS targets...]): the *.cpp of a testing/ folder (the calling one, or
# the calling folder's), its doubles, fixtures, golden-picture helpers and models, as the library
# NAME, which only tests, fuzz targets and benchmarks link; a header-only testing/ gives an
# interface library.
function(kt_testing_library NAME)
  cmake_parse_arguments(KT "" "" "DEPS" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(folder_name ${folder} NAME)
  if(NOT folder_name STREQUAL "testing")
    set(folder ${folder}/testing)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(sources)
    add_library(${NAME} STATIC ${sources})
    target_link_libraries(${NAME} PUBLIC ${KT_DEPS} GTest::gtest GTest::gmock)
  else()
    add_library(${NAME} INTERFACE)
    target_link_libraries(${NAME} INTERFACE ${KT_DEPS} GTest::gtest GTest::gmock)
  endif()
endfunction()

# kt_library(NAME
#            [DEPS targets...]            libraries this one links publicly
#            [THREADING_TESTS files...]   tests that also run under ThreadSanitizer
#            [TEST_DEPS targets...]       extra libraries of the tests only
#            [TESTING_DEPS targets...]    libraries the folder's testing library links
#            [EXCLUDE files...]           sources of the folder that are not part of the library
#            [PARTS folders...]           subfolders whose sources and tests belong to this library)
#
# Every *.cpp of the calling folder and of its PARTS is part of the library except *_test.cpp,
# *_fuzz.cpp and *_bench.cpp; the testing/ folder beside them is not. A part's tests see the library's
# folder as KT_SOURCE_DIR, so its test data stays in one place. Each *_test.cpp becomes its own GoogleTest
# program and CTest test named NAME.<file>; each *_fuzz.cpp a fuzz target (kt_fuzz_target). When
# the folder has a testing/ folder, it is the library NAME_testing (on NAME and TESTING_DEPS), and
# the tests and fuzz targets link it; else they link KT_LAYER_TESTING when the layer sets it (the
# services of platform/ share platform/testing).
function(kt_library NAME)
  cmake_parse_arguments(KT "" "" "DEPS;THREADING_TESTS;TEST_DEPS;TESTING_DEPS;EXCLUDE;PARTS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(part ${KT_PARTS})
    file(GLOB part_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${part}/*.cpp)
    list(APPEND all_sources ${part_sources})
  endforeach()
  set(lib_sources "")
  set(test_sources "")
  set(fuzz_sources "")
  foreach(src ${all_sources})
    get_filename_component(base ${src} NAME)
    if(base IN_LIST KT_EXCLUDE)
      continue()
    elseif(base MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(base MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz_sources ${src})
    elseif(NOT base MATCHES "_bench\\.cpp$")
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  if(lib_sources)
    add_library(${NAME} STATIC ${lib_sources})
    target_include_directories(${NAME} PUBLIC ${KT_ROOT})
    target_link_libraries(${NAME} PUBLIC ${KT_DEPS} Threads::Threads)
  else()
    add_library(${NAME} INTERFACE)
    target_include_directories(${NAME} INTERFACE ${KT_ROOT})
    target_link_libraries(${NAME} INTERFACE ${KT_DEPS} Threads::Threads)
  endif()

  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/testing)
    kt_testing_library(${NAME}_testing DEPS ${NAME} ${KT_TESTING_DEPS})
    list(PREPEND KT_TEST_DEPS ${NAME}_testing)
  elseif(KT_LAYER_TESTING)
    list(PREPEND KT_TEST_DEPS ${KT_LAYER_TESTING})
  endif()

  foreach(src ${test_sources})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(base ${src} NAME)
    set(threading OFF)
    if(base IN_LIST KT_THREADING_TESTS)
      set(threading ON)
    endif()
    if(NOT KT_TESTS OR (KT_SANITIZE STREQUAL "thread" AND NOT threading))
      continue()
    endif()
    set(exe ${NAME}.${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${NAME} ${KT_TEST_DEPS} GTest::gtest_main GTest::gmock)
    add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${exe} PROPERTIES
      ENVIRONMENT "KT_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR};KT_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp")
    if(threading)
      set_tests_properties(${exe} PROPERTIES LABELS threading)
    endif()
  endforeach()

  if(KT_TESTS AND NOT KT_SANITIZE STREQUAL "thread")
    foreach(src ${fuzz_sources})
      kt_fuzz_target(${src} ${NAME} ${KT_TEST_DEPS})
    endforeach()
  endif()
endfunction()

# A fuzz target defines LLVMFuzzerTestOneInput. With KT_FUZZ (clang) it is a libFuzzer
# program; otherwise it is linked with a small driver that runs every file of the folder's
# testdata/fuzz/<stem>/ seed corpus once, and that run is a test.
function(kt_fuzz_target src)
  get_filename_component(stem ${src} NAME_WE)
  set(exe ${stem})
  add_executable(${exe} ${src})
  target_link_libraries(${exe} PRIVATE ${ARGN})
  if(KT_FUZZ)
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    if(NOT TARGET all_fuzzers)
      add_custom_target(all_fuzzers)
    endif()
    add_dependencies(all_fuzzers ${exe})
  else()
    target_sources(${exe} PRIVATE ${KT_ROOT}/cmake/fuzz_driver.cpp)
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fuzz/${stem})
    add_test(NAME fuzz.${stem} COMMAND ${exe} ${corpus})
  endif()
endfunction()

# kt_exports_window_layer(TARGET): the program hands its window layer to the libraries it loads at
# run time (the debugging library "debug.dll"). Such a library is built against the layer's headers
# alone and takes the layer's functions from the program when it is loaded, so the windows it makes
# stand in the program's window table and run on its message loop; a copy of the layer of its own
# would keep a table that no display and no message loop of the program knows. The program exports
# its symbols and holds the whole of each of these libraries, so every function of the layer is
# there for the library to bind to, whether the program calls it itself or not.
set(KT_LOADED_LIBRARY_LAYERS platform_window platform_gdi platform_fonts platform_sync)
function(kt_exports_window_layer target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  set(archives "")
  foreach(layer ${KT_LOADED_LIBRARY_LAYERS})
    list(APPEND archives "$<TARGET_FILE:${layer}>")
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
  target_link_libraries(${target} PRIVATE ${KT_LOADED_LIBRARY_LAYERS})
endfunction()

# kt_stamp_version(TARGET [VERSION]): after each link the program file ends with the version
# record of VERSION (KT_VERSION when not given), written by tools/stamp_version.
function(kt_stamp_version target)
  set(version ${KT_VERSION})
  if(ARGC GREATER 1)
    set(version ${ARGV1})
  endif()
  add_dependencies(${target} stamp_version)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND stamp_version $<TARGET_FILE:${target}> ${version}
    COMMENT "Stamping ${target} with version ${version}"
    VERBATIM)
endfunction()
