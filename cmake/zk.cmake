# Helpers shared by every folder's CMakeLists.txt.

# zk_compile_apart(<file>...)
# The unity build compiles a target's units in batches, one translation unit
# each. A unit whose file-local names (anonymous namespace, static, or an
# inline helper such as a test's PrintTo) are also defined in another unit of
# the same target, or in a header another unit includes, would clash there:
# such units are listed in their folder's CMakeLists.txt and compiled on their
# own. A new unit that fails in a Unity/unity_N_cxx.cxx with "redefinition of"
# or a call that finds another unit's helper belongs in this list.
function(zk_compile_apart)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Warnings for our own code; third-party headers come in as system includes.
# With GCC, the compiler of every tree but the fuzz one, a warning fails the
# build: a new one would otherwise drown among the old.
function(zk_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Werror>)
endfunction()

# Ninja's moc step only re-runs for files it already knew, so a header added
# to a globbed folder would never be moc'ed in an existing build. When the
# folder's list of sources changes, the step's output is removed so that it
# runs again.
function(zk_autogen_follows_sources target srcs)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  string(REPLACE ";" "\n" content "${srcs}")
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL "${content}\n")
    file(WRITE ${list_file} "${content}\n")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# zk_library(<name> [DIR <dir>] [RECURSE] [LIBS ...])
# One static library per folder: every .cpp/.h in the folder (and below with
# RECURSE) belongs to it, so adding a unit needs no edit of the list.
function(zk_library name)
  cmake_parse_arguments(ARG "RECURSE" "DIR" "LIBS;EXCLUDE" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h ${ARG_DIR}/*.qrc)
  endif()
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  zk_autogen_follows_sources(${name} "${srcs}")
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  zk_warnings(${name})
endfunction()

# zk_relative_dir(<var> <dir>): <dir> as a path from the current binary
# folder, where a test executable is written and runs.
function(zk_relative_dir var dir)
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_BINARY_DIR} ${dir})
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  set(${var} ${rel} PARENT_SCOPE)
endfunction()

# zk_test(<name> [DIR <dir>] [SHARDS <n>] LIBS ...)
# A GoogleTest executable of every .cpp in the folder; its main() (from
# zk_testmain) creates an offscreen QApplication and a private settings root.
# SHARDS: its shard processes, where its cases take far longer than the
# others' (ZK_TEST_SHARDS times this over four, when that is not zero).
function(zk_test name)
  cmake_parse_arguments(ARG "RECURSE" "DIR;SHARDS" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  zk_autogen_follows_sources(${name} "${srcs}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zk_testmain)
  # The tests' own code is compiled without optimisation: it only calls the
  # libraries (which keep the build type's optimisation), its compilation is
  # cheaper, and it steps plainly in a debugger.
  target_compile_options(${name} PRIVATE -O0)
  # Shared test helpers: support/...
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The folders as seen from the executable's own folder, where its main()
  # starts: a clone elsewhere compiles the same text, so the compiler cache
  # serves it (an absolute path in a test made every clone a cold build).
  zk_relative_dir(src_rel ${PROJECT_SOURCE_DIR})
  zk_relative_dir(bin_rel ${PROJECT_BINARY_DIR})
  target_compile_definitions(${name} PRIVATE
    ZK_SOURCE_DIR="${src_rel}"
    ZK_FIXTURES_DIR="${src_rel}/tests/fixtures"
    ZK_BINARY_DIR="${bin_rel}")
  zk_warnings(${name})
  # Each test process loads the rule files, some six hundred patterns;
  # compiling them to machine code took 40% of a test's time. Matching
  # without the JIT gives the same results.
  set(env "QT_QPA_PLATFORM=offscreen;QT_ENABLE_REGEXP_JIT=0")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}")
  # The executable's cases again, split into ZK_TEST_SHARDS processes
  # labelled "shard" (GoogleTest's own sharding: every case runs in exactly
  # one of them). A process's start-up (loading and relocating Qt, and under
  # the sanitizers their shadow memory and exit check) cost more than most
  # cases themselves: paid per case, it was three quarters of the suite's
  # time. The cases stay registered one by one for ctest -R.
  if(ZK_TEST_SHARDS LESS 1)
    return()
  endif()
  set(shards ${ZK_TEST_SHARDS})
  if(ARG_SHARDS)
    math(EXPR shards "${ZK_TEST_SHARDS} * ${ARG_SHARDS} / 4")
    if(shards LESS 1)
      set(shards 1)
    endif()
  endif()
  # The long ones start first: a clean tree has no timings of its own that
  # would tell ctest so.
  set(cost 0)
  if(ARG_SHARDS)
    set(cost 1000)
  endif()
  foreach(shard RANGE 1 ${shards})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${name}.shard${shard}of${shards} COMMAND ${name} --gtest_brief=1
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}.shard${shard}of${shards} PROPERTIES
      LABELS shard
      COST ${cost}
      TIMEOUT 1800
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(zk_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zk_platform_library(<name> LIBS ...): a layer of src/platform/.
function(zk_platform_library name)
  zk_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ZK_PLATFORM_LIBS ${name})
endfunction()

# As zk_add_subfolders, leaving out the folders named.
function(zk_add_subfolders_except)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(child IN_LIST ARGN)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
