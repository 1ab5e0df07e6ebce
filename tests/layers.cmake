# Keeps the layers of src/ pointing down: a file may include headers of its
# own folder and of the layers below it, never of a layer above.  Run as
#   cmake -DSRC=<src folder> -P layers.cmake
cmake_minimum_required(VERSION 3.20)
set(KINST_LAYERS shell commands installer detector process platform support)
# The detector and the installers stand side by side: both run programs on the
# process layer, and neither knows the other.
set(KINST_APART "installer:detector")
set(offences "")
foreach(layer IN LISTS KINST_LAYERS)
  list(FIND KINST_LAYERS ${layer} rank)
  file(GLOB_RECURSE files "${SRC}/${layer}/*.h" "${SRC}/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target "${line}")
      list(FIND KINST_LAYERS ${target} target_rank)
      if((target_rank GREATER_EQUAL 0 AND target_rank LESS rank) OR "${layer}:${target}" IN_LIST KINST_APART)
        file(RELATIVE_PATH shown "${SRC}" "${file}")
        list(APPEND offences "${shown}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "includes that point up a layer:\n  ${text}")
endif()
