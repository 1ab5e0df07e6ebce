/* libfyaml on Windows: MinGW's unistd.h lacks sysconf, which libfyaml asks
   only for the page size. */
#pragma once
#include_next <unistd.h>

#ifndef _SC_PAGESIZE
#define _SC_PAGESIZE 30
static inline long sysconf(int name) { return name == _SC_PAGESIZE ? 4096 : -1; }
#endif
