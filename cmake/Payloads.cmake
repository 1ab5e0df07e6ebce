# Carried programs: their bytes go into the executable through the
# assembler's .incbin, their SHA-256 (computed here from the very file
# carried) into a generated header.
set(_kinst_gen ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${_kinst_gen})
set(_kinst_digests "#pragma once\n")

# kinst_carry(NAME FILE [TARGET]): defines KINST_CARRIED_<NAME>_PRESENT and
# KINST_CARRIED_<NAME>_SHA256, and the symbols kinst_payload_<name>_begin/_end
# around the bytes, in TARGET (default: the library), when FILE is given and
# exists.
function(kinst_carry name file)
  set(target kinst)
  if(ARGC GREATER 2)
    set(target ${ARGV2})
  endif()
  string(TOUPPER ${name} upper)
  if(file AND EXISTS "${file}")
    file(SHA256 "${file}" sha)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file(TO_CMAKE_PATH "${file}" cmake_file)
    set(_kinst_digests
        "${_kinst_digests}#define KINST_CARRIED_${upper}_PRESENT 1\n#define KINST_CARRIED_${upper}_SHA256 \"${sha}\"\n"
        PARENT_SCOPE)
    file(WRITE ${_kinst_gen}/payload_${name}.cpp.in
      "// Generated: the bytes of a carried program.\n"
      "#if defined(_WIN32)\n"
      "#define KINST_SECTION_BEGIN \".section .rdata,\\\"dr\\\"\\n\"\n"
      "#define KINST_SECTION_END \".text\\n\"\n"
      "#else\n"
      "#define KINST_SECTION_BEGIN \".pushsection .rodata\\n\"\n"
      "#define KINST_SECTION_END \".popsection\\n\"\n"
      "#endif\n"
      "__asm__(KINST_SECTION_BEGIN \".balign 16\\n\"\n"
      "        \".globl kinst_payload_${name}_begin\\nkinst_payload_${name}_begin:\\n\"\n"
      "        \".incbin \\\"${cmake_file}\\\"\\n\"\n"
      "        \".globl kinst_payload_${name}_end\\nkinst_payload_${name}_end:\\n\"\n"
      "        KINST_SECTION_END);\n")
    configure_file(${_kinst_gen}/payload_${name}.cpp.in ${_kinst_gen}/payload_${name}.cpp COPYONLY)
    set_source_files_properties(${_kinst_gen}/payload_${name}.cpp PROPERTIES OBJECT_DEPENDS "${file}")
    target_sources(${target} PRIVATE ${_kinst_gen}/payload_${name}.cpp)
  else()
    set(_kinst_digests
        "${_kinst_digests}#define KINST_CARRIED_${upper}_PRESENT 0\n#define KINST_CARRIED_${upper}_SHA256 \"\"\n"
        PARENT_SCOPE)
  endif()
endfunction()

# The default of a payload option: the real program in payloads/ when it is
# there, else (Linux builds) a small fixture that stands in for it.
function(kinst_payload_default out real fixture)
  set(value "")
  if(EXISTS ${CMAKE_SOURCE_DIR}/payloads/${real})
    set(value ${CMAKE_SOURCE_DIR}/payloads/${real})
  elseif(NOT WIN32)
    set(value ${CMAKE_SOURCE_DIR}/payloads/fixtures/${fixture})
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

kinst_payload_default(_kinst_git_default Git-64-bit.exe git-setup-standin.sh)
set(KINST_GIT_SETUP_PAYLOAD "${_kinst_git_default}" CACHE FILEPATH "The Git setup program carried inside the executable (empty: none)")
kinst_carry(git_setup "${KINST_GIT_SETUP_PAYLOAD}")

kinst_payload_default(_kinst_uv_default uv.exe uv-standin.sh)
set(KINST_UV_PAYLOAD "${_kinst_uv_default}" CACHE FILEPATH "The uv.exe carried inside the executable for Hermes (empty: none)")
kinst_carry(uv "${KINST_UV_PAYLOAD}")

# The WebView2 runtime installer, about 200 MB: only the window programs link
# it (kinst_carried_webview2), never the test programs.  It is never
# committed: a Windows build is given its path; without it the program
# carries none and can only report a missing runtime.
set(KINST_WEBVIEW2_BOOTSTRAPPER "" CACHE FILEPATH "The WebView2 runtime installer to carry (Windows builds)")
if(KINST_WEBVIEW2_BOOTSTRAPPER AND NOT EXISTS "${KINST_WEBVIEW2_BOOTSTRAPPER}")
  message(FATAL_ERROR "KINST_WEBVIEW2_BOOTSTRAPPER names a missing file: ${KINST_WEBVIEW2_BOOTSTRAPPER}")
endif()
add_library(kinst_carried_webview2 STATIC ${CMAKE_SOURCE_DIR}/src/shell/carried_installer.cpp)
target_link_libraries(kinst_carried_webview2 PUBLIC kinst)
kinst_carry(webview2 "${KINST_WEBVIEW2_BOOTSTRAPPER}" kinst_carried_webview2)

file(WRITE ${_kinst_gen}/payload_digests.h.in "${_kinst_digests}")
configure_file(${_kinst_gen}/payload_digests.h.in ${_kinst_gen}/payload_digests.h COPYONLY)
