cmake_minimum_required(VERSION 3.25)

# cmake -DROOT=<folder> -DFOLDERS=<a;b;...> -P check_program_includes.cmake
#
# Fails when a file of a program folder includes anything but the program's own headers,
# pc/platform.h, or a standard header that reaches nothing of the host (no files,
# clocks, threads, environment, windows or sound). Each offending line is printed as
# "<file>:<line>: <include>".
set(standard_headers
    algorithm array bit bitset cassert cctype cinttypes climits cmath compare concepts
    cstddef cstdint cstring functional initializer_list iterator limits memory new numeric
    optional span string string_view tuple type_traits utility variant vector
    # snprintf only: the program formats its messages with it.
    cstdio)

set(failures 0)
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  list(SORT files)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH shown ${ROOT} ${file})
    file(STRINGS ${file} lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
        continue()
      endif()
      set(kind ${CMAKE_MATCH_1})
      set(header ${CMAKE_MATCH_2})
      set(allowed FALSE)
      if(kind STREQUAL "<")
        if(header IN_LIST standard_headers)
          set(allowed TRUE)
        endif()
      elseif(header STREQUAL "pc/platform.h")
        set(allowed TRUE)
      elseif(header MATCHES "^([^/]+)/[^/]+$" AND CMAKE_MATCH_1 IN_LIST FOLDERS)
        set(allowed TRUE)
      endif()
      if(NOT allowed)
        if(kind STREQUAL "<")
          set(header "<${header}>")
        else()
          set(header "\"${header}\"")
        endif()
        message("${shown}:${number}: ${header}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) outside the program and pc/platform.h")
endif()
