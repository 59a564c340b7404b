# qo_add_pam_test(NAME SOURCES ... LIBS ... [LABEL l]) builds a test binary that talks to PAM through
# pam_wrapper and pam_matrix: no root and no real account. Its PAM service folder holds
# "quillorbit-lock" (pam_matrix over a passdb the test writes at run time, path in QO_TEST_PAM_PASSDB)
# and "other" (pam_deny), so a service without a file of its own is refused as on a real system.
# The binary runs as one ctest test: the preload must reach the binary itself and nothing else.
pkg_check_modules(PAM_WRAPPER REQUIRED pam_wrapper)
pkg_get_variable(QO_PAM_WRAPPER_MODULES pam_wrapper modules)
# g++ links the sanitizer's runtime as a shared library, which must come first in the preload list;
# clang links it into the program itself, and a second runtime preloaded beside it is refused. The
# sanitizers refuse a library opened with RTLD_DEEPBIND too, which pam_wrapper uses for libpam unless it
# sees libasan preloaded or its switch (spelt UID_WRAPPER_… in this version) says no.
if(QO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE QO_LIBASAN OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(QO_PAM_PRELOAD "${QO_LIBASAN} libpam_wrapper.so")
else()
  set(QO_PAM_PRELOAD "libpam_wrapper.so")
endif()

function(qo_add_pam_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_pam)
  set(passdb ${dir}/passdb)
  set(matrix "${QO_PAM_WRAPPER_MODULES}/pam_matrix.so passdb=${passdb}")
  file(WRITE ${dir}/services/quillorbit-lock "auth required ${matrix}\naccount required ${matrix}\n")
  file(WRITE ${dir}/services/other "auth required pam_deny.so\naccount required pam_deny.so\n")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qo_options qo_test_main qo_test_support ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  # Without all three pam_wrapper variables pam_authenticate spins for ever: hence the time-out.
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120
    ENVIRONMENT "LD_PRELOAD=${QO_PAM_PRELOAD};PAM_WRAPPER=1;UID_WRAPPER_DISABLE_DEEPBIND=1;PAM_WRAPPER_SERVICE_DIR=${dir}/services;QO_TEST_PAM_PASSDB=${passdb}")
endfunction()
