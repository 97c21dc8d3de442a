// A preloaded stand-in for waitpid(2) that reaps the child, as a stray
// reaper elsewhere in the process would, and then answers ECHILD: the
// child's status is lost to its caller.
#include <dlfcn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
  using Real = pid_t (*)(pid_t, int*, int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "waitpid"));
  pid_t got = real(pid, status, options);
  if (got <= 0) return got;
  errno = ECHILD;
  return -1;
}
