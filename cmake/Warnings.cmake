# veltrix_warnings(target): the project's warning set, errors when VELTRIX_WERROR is on.
function(veltrix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                           -Wnon-virtual-dtor -Wimplicit-fallthrough)
  # GCC 12 reports these falsely inside the standard library's inlined string, vector and
  # algorithm code at -O2 and above (string concatenation, vector comparison and insertion).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overread
                                             -Wno-stringop-overflow)
  endif()
  if(VELTRIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# veltrix_conversion_warnings(target): implicit conversions that may change a value are
# warnings (errors with VELTRIX_WERROR) in the program and the chip, where every narrowing
# is meant and says so with a cast. As GCC has it for C++: signedness changes are left out.
function(veltrix_conversion_warnings target)
  target_compile_options(${target} PRIVATE -Wconversion)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Wno-sign-conversion)
  endif()
endfunction()

# veltrix_library(name SOURCES... PUBLIC_HEADERS headers...): a static library whose headers
# are reached as "<folder>/<file>.h", <folder> being its place under src/. Its include path
# holds its own folder and, through target_link_libraries, the public headers of the
# libraries it links: nothing else, so a header of a library it does not link is not found.
#
# A library of a program folder (a folder of src/ outside the layers in
# VELTRIX_NON_PROGRAM_FOLDERS) is fenced: cmake/forbidden_symbols.h is force-included into
# its sources, it is built with veltrix_conversion_warnings, and it is listed in the global properties VELTRIX_PROGRAM_LIBRARIES and
# VELTRIX_PROGRAM_FOLDERS, which tests/layers checks.
set(VELTRIX_NON_PROGRAM_FOLDERS pc host formats main)
#
# veltrix_library(name SOURCES... PUBLIC_HEADERS [headers...]): only those headers of the
# folder are on the include path of what links the library (none for a library that has
# no header); its own sources see the whole folder. A folder's internals (the machine's
# state, a parser's helpers) stay its own, and so do the headers of another library of the
# same folder.
function(veltrix_library name)
  cmake_parse_arguments(L "" "" "PUBLIC_HEADERS" ${ARGN})
  if(NOT DEFINED L_PUBLIC_HEADERS AND NOT "PUBLIC_HEADERS" IN_LIST L_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "veltrix_library(${name}): say which headers are public (PUBLIC_HEADERS)")
  endif()
  add_library(${name} STATIC ${L_UNPARSED_ARGUMENTS})
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/include/${name} ${CMAKE_BINARY_DIR}/include/${name}.own)
  foreach(header IN LISTS L_PUBLIC_HEADERS)
    veltrix_expose(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${header})
  endforeach()
  veltrix_expose_as(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${name}.own)
  veltrix_warnings(${name})
  file(RELATIVE_PATH rel ${VELTRIX_SRC_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" top ${rel})
  if(NOT rel MATCHES "^\\.\\." AND NOT top IN_LIST VELTRIX_NON_PROGRAM_FOLDERS)
    target_compile_options(${name} PRIVATE -include ${CMAKE_SOURCE_DIR}/cmake/forbidden_symbols.h)
    veltrix_conversion_warnings(${name})
    set_property(GLOBAL APPEND PROPERTY VELTRIX_PROGRAM_LIBRARIES ${name})
    get_property(folders GLOBAL PROPERTY VELTRIX_PROGRAM_FOLDERS)
    if(NOT rel IN_LIST folders)
      set_property(GLOBAL APPEND PROPERTY VELTRIX_PROGRAM_FOLDERS ${rel})
    endif()
  endif()
endfunction()

# veltrix_expose(target PUBLIC|INTERFACE path): puts `path`, a folder or one header under
# src/, on the target's include path under its name relative to src/
# (a link in build/include/<target>/).
function(veltrix_expose target scope path)
  veltrix_expose_as(${target} ${scope} ${path} ${target})
endfunction()

# veltrix_expose_as(target scope path root_name): the same, under build/include/<root_name>/.
function(veltrix_expose_as target scope path root_name)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
  string(REGEX REPLACE "^src/" "" rel ${rel})
  set(root ${CMAKE_BINARY_DIR}/include/${root_name})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${path} ${root}/${rel} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# veltrix_test(name SOURCES... LIBS libs... [LABEL unit|program|live]): a GoogleTest binary
# registered with ctest. Targets are named <folder>_test after their folder under tests/
# (<folder>_<what>_test for a second binary there). The label says what a test needs:
#   unit     nothing but itself (the default): fast, run them alone with ctest -L unit;
#   program  the built veltrix or veltrix-tool, run as a user runs it;
#   live     a real front-end: a private X server, tmux, SDL's audio thread.
function(veltrix_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} veltrix_test_support GTest::gtest GTest::gtest_main
                                        GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VELTRIX_TEST_DATA_DIR="${VELTRIX_TEST_DATA_DIR}"
    VELTRIX_BINARY_DIR="${CMAKE_BINARY_DIR}"
    VELTRIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  veltrix_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${T_LABEL})
endfunction()

# veltrix_add_present_subdirectories(): add every child folder that has a CMakeLists.txt.
macro(veltrix_add_present_subdirectories)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child IN LISTS _children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# veltrix_static_runtime(target): the C++ runtime linked into the executable. As shared
# libraries, libstdc++'s symbol lookups alone cost more start-up than the program's own
# work before its first frame. Not in the sanitizer builds, whose runtimes expect the
# shared one.
function(veltrix_static_runtime target)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
