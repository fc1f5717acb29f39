/* The floor for a run of zarf: a static program that opens a file, reads its first 255 bytes
   (one header sample) and ends. The benchmarks compare zarf's runs with this one's. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  char sample[255];
  ssize_t got = read(fd, sample, sizeof sample);
  close(fd);
  return got < 0 ? 1 : 0;
}
