#include "host/run/run.h"

#include <sys/stat.h>
#include <unistd.h>

namespace run {

bool StandardErrorIsFile(int fd) {
  struct stat file {
  }, standard_error{};
  return ::fstat(fd, &file) == 0 && ::fstat(STDERR_FILENO, &standard_error) == 0 &&
         file.st_dev == standard_error.st_dev && file.st_ino == standard_error.st_ino;
}

}  // namespace run
