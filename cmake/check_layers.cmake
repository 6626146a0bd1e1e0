# Fails when a source file includes a header of a folder above its own, or when the product includes test
# support.
#   cmake -DKT_ROOT=<repository> -P check_layers.cmake
#
# Folders from the bottom up; a file may include headers of its own folder and of any folder of a lower
# rank. The updater stands on the class library alone. Tests, fuzz targets and benchmarks may also use the
# authoring tools (the archive packer's writer builds their fixtures). Only the updater's own main and
# benchmarks include the updater.
#
# Test support (doubles, fixtures, golden-picture helpers, models) lives in a testing/ folder of its layer
# (<layer>/testing/, platform/testing/ for all of platform). Only tests, fuzz targets, benchmarks and other
# testing/ files include it, and like any header only from their own layer or one above; a header elsewhere
# that includes GoogleTest, or is named *_test_support.h, is test support outside testing/.
cmake_policy(SET CMP0057 NEW)  # if(... IN_LIST ...)
set(ranks platform=0 foundation=1 resources=1 graphics=2 media=3 scenario=4 ui=5 core=6 screens=7 app=8 updater=7
          programs=9 tools=10 bench=11)
set(updater_allows platform foundation resources updater)
set(updater_users updater programs bench)

function(rank_of folder out)
  set(${out} -1 PARENT_SCOPE)
  foreach(pair ${ranks})
    string(REPLACE "=" ";" kv ${pair})
    list(GET kv 0 name)
    list(GET kv 1 value)
    if(name STREQUAL folder)
      set(${out} ${value} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(faults "")
file(GLOB_RECURSE sources RELATIVE ${KT_ROOT}
  ${KT_ROOT}/*.h ${KT_ROOT}/*.cpp ${KT_ROOT}/*.inc)
foreach(src ${sources})
  if(src MATCHES "^(build|\\.git)/")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" folder ${src})
  rank_of(${folder} own)
  if(own EQUAL -1)
    continue()
  endif()
  get_filename_component(base ${src} NAME)
  set(in_testing OFF)
  if(src MATCHES "/testing/")
    set(in_testing ON)
  endif()
  set(fixture_user OFF)
  if(base MATCHES "_(test|fuzz|bench)\\.cpp$" OR in_testing OR folder STREQUAL "bench")
    set(fixture_user ON)
  endif()
  if(NOT fixture_user)
    if(base MATCHES "_test_support\\.h$")
      list(APPEND faults "${src}: test support outside a testing/ folder")
    endif()
    file(STRINGS ${KT_ROOT}/${src} gtest_lines REGEX "^[ \t]*#[ \t]*include[ \t]*<g(test|mock)/")
    if(gtest_lines)
      list(APPEND faults "${src}: includes GoogleTest outside a test or a testing/ folder")
    endif()
  endif()
  file(STRINGS ${KT_ROOT}/${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" target ${header})
    if(target STREQUAL header)
      continue()  # a header beside the file
    endif()
    rank_of(${target} other)
    if(other EQUAL -1)
      continue()
    endif()
    if(header MATCHES "/testing/")
      if(NOT fixture_user)
        list(APPEND faults "${src}: ${header} (test support in the product)")
        continue()
      elseif(other GREATER own OR (folder STREQUAL "updater" AND NOT target IN_LIST updater_allows))
        list(APPEND faults "${src}: ${header} (test support of a folder above)")
        continue()
      endif()
    endif()
    if(target STREQUAL "tools" AND fixture_user)
      continue()
    endif()
    if(folder STREQUAL "updater")
      if(NOT target IN_LIST updater_allows)
        list(APPEND faults "${src}: ${header} (the updater uses only the class library)")
      endif()
    elseif(other GREATER own OR (target STREQUAL "updater" AND NOT folder IN_LIST updater_users))
      list(APPEND faults "${src}: ${header}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes from a folder above the including file's own, or of test support by the product:\n  ${text}")
endif()
