/* libfyaml on Windows (its sources and its header): MinGW declares alloca
   in malloc.h. */
#pragma once
#include <malloc.h>
