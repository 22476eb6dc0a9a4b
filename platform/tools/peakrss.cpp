// peakrss COMMAND [ARGS...]: runs the command and then prints the peak resident memory of it
// (and any children it waited for) as "peak-rss-kib: N", and its processor time (user and
// system) as "cpu-seconds: S", on standard error. Exits with the
// command's status (128 + signal when it was killed, 127 when it could not be started).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: peakrss COMMAND [ARGS...]\n", stderr);
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("peakrss: fork");
    return 127;
  }
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    std::perror("peakrss: exec");
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("peakrss: waitpid");
      return 127;
    }
  }
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  std::fprintf(stderr, "peak-rss-kib: %ld\n", usage.ru_maxrss);
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::fprintf(stderr, "cpu-seconds: %.3f\n", cpu);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}
