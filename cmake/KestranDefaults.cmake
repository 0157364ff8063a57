# Compiler settings shared by every target of the project.

# Warnings on every target of this project (not on third-party code).
add_compile_options(
  -Wall -Wextra -Wpedantic
  $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)

# Developers build with -Werror (the presets switch it on); a packager's plain build does not
# stop on a new compiler's new warning.
option(KESTRAN_WERROR "Treat warnings as errors" OFF)
if(KESTRAN_WERROR)
  add_compile_options(-Werror)
endif()

option(KESTRAN_SANITIZE "Build with address and undefined-behaviour sanitizers" OFF)
if(KESTRAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# The fuzz build (clang): every library carries libFuzzer's coverage instrumentation; the fuzz
# programs themselves link libFuzzer's main (fuzz/CMakeLists.txt).
option(KESTRAN_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(KESTRAN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

add_compile_definitions(KESTRAN_VERSION="${PROJECT_VERSION}")

# The client library's ABI version: libKestlib32.so.<n> is its SONAME, the file the server
# opens and clients are linked against.
set(KESTLIB_SOVERSION ${PROJECT_VERSION_MAJOR})
add_compile_definitions(KESTLIB_SOVERSION="${KESTLIB_SOVERSION}")

# Debian's multiarch folder name (lib/<multiarch>), where the installed library lives.
if(CMAKE_LIBRARY_ARCHITECTURE)
  add_compile_definitions(KESTRAN_MULTIARCH="${CMAKE_LIBRARY_ARCHITECTURE}")
endif()

# Registers a GoogleTest executable with CTest.
#   kestran_add_gtest(NAME name SOURCES ... LIBS ...)
include(GoogleTest)
function(kestran_add_gtest)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# Where a 32-bit multilib compiler is present, KESTRAN_HAVE_M32 is set.
include(CheckCSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -m32)
set(CMAKE_REQUIRED_LINK_OPTIONS -m32)
check_c_source_compiles("#include <stdint.h>\nint main(void){return (int)sizeof(void*);}" KESTRAN_HAVE_M32)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
