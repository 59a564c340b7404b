# Compiler settings shared by every target of ours.
add_library(qo_options INTERFACE)
target_compile_options(qo_options INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(qo_options INTERFACE QT_NO_KEYWORDS)
if(QO_SANITIZE)
  target_compile_options(qo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(qo_options INTERFACE -fsanitize=address,undefined)
endif()
if(QO_BUILD_FUZZ)
  # Coverage for the fuzzers comes from our libraries, so they are instrumented too.
  # clang 14 cannot emit the "function" check for coroutine frames, so that one check is left out.
  target_compile_options(qo_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                         -fno-omit-frame-pointer)
  target_link_options(qo_options INTERFACE -fsanitize=address,undefined)
endif()

# Our libraries are static in the program, so it is one file. The test build makes them shared: every
# test then links only its own code, instead of carrying a copy of the whole program (with the
# sanitizers' data and debug information, that was 25 GB over 150 tests).
if(QO_SHARED_LIBS)
  set(QO_LIBRARY_KIND SHARED)
else()
  set(QO_LIBRARY_KIND STATIC)
endif()

# qo_library(NAME [DEPS ...] [PRIVATE_DEPS ...] [SOURCES ...]) builds src/<NAME> as the library
# qo_<NAME> from every .cpp below the folder (and the extra SOURCES). DEPS is the layering: a
# library names only the layers above it and the outside libraries it uses. A folder without code
# yet makes no library.
function(qo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(sources ${found} ${ARG_SOURCES})
  list(FILTER found INCLUDE REGEX "\\.cpp$")
  if(NOT found AND NOT ARG_SOURCES)
    return()
  endif()
  add_library(qo_${name} ${QO_LIBRARY_KIND} ${sources})
  target_include_directories(qo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qo_${name} PUBLIC qo_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Adds every direct child folder that has a CMakeLists.txt, in name order, so that new areas join the
# build without anyone editing a shared list.
macro(qo_add_child_dirs)
  file(GLOB qo_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT qo_children)
  foreach(qo_child IN LISTS qo_children)
    if(NOT qo_child STREQUAL "support" AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${qo_child}/CMakeLists.txt)
      add_subdirectory(${qo_child})
    endif()
  endforeach()
endmacro()
