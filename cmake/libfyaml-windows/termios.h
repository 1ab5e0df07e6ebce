/* libfyaml on Windows: its terminal helpers (for its command-line tool) see
   no terminal here; every call fails. */
#pragma once
#include <errno.h>

struct termios {
  unsigned int c_iflag, c_oflag, c_cflag, c_lflag;
};

#define TCSANOW 0

static inline int tcgetattr(int fd, struct termios *t) {
  (void)fd; (void)t;
  errno = ENOTTY;
  return -1;
}

static inline int tcsetattr(int fd, int when, const struct termios *t) {
  (void)fd; (void)when; (void)t;
  errno = ENOTTY;
  return -1;
}

static inline void cfmakeraw(struct termios *t) { (void)t; }
