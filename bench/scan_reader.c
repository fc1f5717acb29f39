/* The least a scanner must do per file, as the zarf-scan benchmark's floor: for each name of a
   list (one per line), stat it, open it, fstat the descriptor, read the first 4 KiB and close it,
   on one thread. Prints the number of files read. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* list = fopen(argv[1], "r");
  if (list == NULL) return 2;
  char name[8192];
  char head[4096];
  long files = 0;
  while (fgets(name, sizeof name, list) != NULL) {
    name[strcspn(name, "\n")] = '\0';
    struct stat st;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (fstat(fd, &st) == 0 && read(fd, head, sizeof head) >= 0) ++files;
    close(fd);
  }
  fclose(list);
  printf("%ld\n", files);
  return 0;
}
