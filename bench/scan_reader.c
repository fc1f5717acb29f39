/* The least a scanner must do per file, as the zarf-scan benchmark's floor: for each name of a
   list (one per line), stat it, open it, fstat the descriptor, pread the first 4 KiB and close
   it. With -j N, N threads share the list, each taking the next name from one shared index.
   Each opens through a descriptor table of its own (unshare(CLONE_FILES)), as zarf-scan's
   workers do: with one table shared, its lock would slow the floor and flatter the ratios.
   Prints the number of files read. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char** names;
static size_t count;
static atomic_size_t next_name;
static atomic_long files_read;

static void* Work(void* unused) {
  (void)unused;
  if (unshare(CLONE_FILES) != 0) {
    perror("unshare");
    exit(2);
  }
  char head[4096];
  long files = 0;
  for (;;) {
    size_t i = atomic_fetch_add_explicit(&next_name, 1, memory_order_relaxed);
    if (i >= count) break;
    struct stat st;
    if (stat(names[i], &st) != 0 || !S_ISREG(st.st_mode)) continue;
    int fd = open(names[i], O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    if (fstat(fd, &st) == 0 && pread(fd, head, sizeof head, 0) >= 0) ++files;
    close(fd);
  }
  atomic_fetch_add(&files_read, files);
  return NULL;
}

int main(int argc, char** argv) {
  long jobs = 1;
  if (argc == 4 && strcmp(argv[1], "-j") == 0) {
    jobs = strtol(argv[2], NULL, 10);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2 || jobs < 1 || jobs > 4096) return 2;
  FILE* list = fopen(argv[1], "r");
  if (list == NULL) return 2;
  size_t room = 1024;
  names = malloc(room * sizeof *names);
  char* line = NULL;
  size_t line_room = 0;
  ssize_t got;
  while ((got = getline(&line, &line_room, list)) > 0) {
    if (line[got - 1] == '\n') line[got - 1] = '\0';
    if (count == room) names = realloc(names, (room *= 2) * sizeof *names);
    names[count++] = strdup(line);
  }
  fclose(list);
  if (jobs == 1) {
    Work(NULL);
  } else {
    pthread_t* threads = malloc((size_t)jobs * sizeof *threads);
    for (long t = 0; t < jobs; ++t) pthread_create(&threads[t], NULL, Work, NULL);
    for (long t = 0; t < jobs; ++t) pthread_join(threads[t], NULL);
  }
  printf("%ld\n", atomic_load(&files_read));
  return 0;
}
