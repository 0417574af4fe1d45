# The hardening Debian gives the packages it builds itself: the flags
# dpkg-buildflags names with every hardening feature on (_FORTIFY_SOURCE,
# the stack protector, format checks, -z relro -z now), and position
# independent executables. Included by the top CMakeLists.txt before any
# target, so that every library the programs link is built the same way.
#
# The build type keeps its own optimisation and debug information, so -O
# and -g are left out, and so is the prefix map of the folder the flags were
# asked in. A sanitizer, fuzz or Debug build is left alone: _FORTIFY_SOURCE
# needs the optimiser, and the sanitizers do their own checking.

option(QUORVANE_HARDEN "Build with the hardening flags of dpkg-buildflags" ON)

if(QUORVANE_HARDEN AND NOT QUORVANE_SANITIZE AND NOT QUORVANE_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  find_program(QUORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT QUORVANE_DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags not found (package dpkg-dev): the programs are built without "
                    "Debian's hardening flags. Run scripts/install-deps.sh, or give -DQUORVANE_HARDEN=OFF.")
  else()
    set(quorvane_hardening)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${QUORVANE_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
      if(kind STREQUAL "LDFLAGS")
        add_link_options(${flags})
      else()
        add_compile_options(${flags})
      endif()
      list(APPEND quorvane_hardening ${flags})
    endforeach()
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    list(JOIN quorvane_hardening " " quorvane_hardening)
    message(STATUS "Hardening (dpkg-buildflags): ${quorvane_hardening} and PIE")
  endif()
endif()
