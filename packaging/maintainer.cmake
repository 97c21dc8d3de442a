# Who maintains a build of the package: its builder, named as Debian's own
# tools name them, by DEBEMAIL ("Name <address>", or the address with the
# name in DEBFULLNAME), or else EMAIL and NAME.  Included by cpack and by
# the install step, which both run with the builder's environment.

# Sets `out` to "Name <address>", or to "" when the environment names no one.
function(karn_maintainer out)
  set(address "$ENV{DEBEMAIL}")
  set(name "$ENV{DEBFULLNAME}")
  if(address STREQUAL "")
    set(address "$ENV{EMAIL}")
    set(name "$ENV{NAME}")
  endif()
  if(address MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
    set(${out} "${address}" PARENT_SCOPE)
  elseif(NOT name STREQUAL "" AND address MATCHES "^[^<>@ ]+@[^<>@ ]+$")
    set(${out} "${name} <${address}>" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
