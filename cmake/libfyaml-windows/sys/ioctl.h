/* libfyaml on Windows: included, nothing used. */
#pragma once
