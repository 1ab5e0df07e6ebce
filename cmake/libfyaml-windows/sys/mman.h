/* libfyaml on Windows: no file mappings.  The installer hands libfyaml its
   text in memory; were a file ever given, mmap fails and libfyaml falls back
   to reading it. */
#pragma once
#include <errno.h>
#include <stddef.h>
#include <sys/types.h>

#define PROT_READ 1
#define MAP_PRIVATE 2
#define MAP_FAILED ((void *)-1)

static inline void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  (void)addr; (void)length; (void)prot; (void)flags; (void)fd; (void)offset;
  errno = ENOSYS;
  return MAP_FAILED;
}

static inline int munmap(void *addr, size_t length) {
  (void)addr; (void)length;
  errno = EINVAL;
  return -1;
}
