/* libfyaml on Windows: select and struct timeval come from Winsock (ws2_32). */
#pragma once
#include <winsock2.h>
