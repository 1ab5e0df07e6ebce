/* libfyaml on Windows: MinGW declares alloca in malloc.h. */
#pragma once
#include <malloc.h>
