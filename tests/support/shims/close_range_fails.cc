// A preloaded stand-in for close_range(2) that always fails with EPERM, as
// it does under some container seccomp profiles: a program that relies on
// it to shed inherited descriptors keeps them all.
#include <cerrno>

extern "C" int close_range(unsigned int, unsigned int, int) {
  errno = EPERM;
  return -1;
}
