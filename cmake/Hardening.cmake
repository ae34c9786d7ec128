# The distribution's usual hardening for optimised builds, which are what
# ships: position-independent executables, stack protector, fortified libc
# calls, stack-clash protection, and full RELRO with immediate binding. hardening-check (Debian package
# devscripts) checks the staged executable in the packaging tests.
#
# Left out under the sanitizers and the fuzzers, which bring their own
# checks and intercept the same libc calls, and in unoptimised builds, where
# _FORTIFY_SOURCE does nothing and glibc warns about it.
option(QUORVIN_HARDENING "Harden optimised builds (PIE, fortify, stack protector, RELRO, BIND_NOW)" ON)

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(QUORVIN_HARDENING AND NOT QUORVIN_SANITIZE AND NOT QUORVIN_FUZZ)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)

  set(_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  # A compiler that defines _FORTIFY_SOURCE itself would warn about the
  # redefinition, so its own value goes first.
  add_compile_options("$<${_optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_compile_options("$<${_optimised}:-fstack-protector-strong>")
  foreach(flag -fstack-clash-protection)
    string(MAKE_C_IDENTIFIER "QUORVIN_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      add_compile_options("$<${_optimised}:${flag}>")
    endif()
  endforeach()
  add_link_options("$<${_optimised}:LINKER:-z,relro,-z,now>")
endif()
