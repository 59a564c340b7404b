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

# qo_library(NAME SOURCES ... [DEPS ...]) builds src/<folder> as the library qo_<folder>.
function(qo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(qo_${name} STATIC ${ARG_SOURCES})
  target_include_directories(qo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qo_${name} PUBLIC qo_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()
