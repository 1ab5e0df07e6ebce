# Carried setup programs: their bytes go into the executable through the
# assembler's .incbin, their SHA-256 is computed here, at configure time, and
# compiled in beside them.

set(_kinst_gen ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${_kinst_gen})

# Writes OUT, a source whose read-only data holds FILE's bytes between the
# symbols kinst_payload_NAME_begin and kinst_payload_NAME_end, followed by
# EXTRA (C++ that may use them), and records FILE's digest in OUT_SHA.
function(kinst_payload_source name file out extra out_sha)
  file(SHA256 "${file}" sha)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  file(TO_CMAKE_PATH "${file}" path)
  string(REPLACE "@SHA256@" "${sha}" extra "${extra}")
  file(WRITE ${out}.in
    "// Generated: the bytes of ${path}.\n"
    "#if defined(_WIN32)\n"
    "#define KINST_SECTION_BEGIN \".section .rdata,\\\"dr\\\"\\n\"\n"
    "#define KINST_SECTION_END \".text\\n\"\n"
    "#else\n"
    "#define KINST_SECTION_BEGIN \".pushsection .rodata\\n\"\n"
    "#define KINST_SECTION_END \".popsection\\n\"\n"
    "#endif\n"
    "__asm__(KINST_SECTION_BEGIN \".balign 16\\n\"\n"
    "        \".globl kinst_payload_${name}_begin\\nkinst_payload_${name}_begin:\\n\"\n"
    "        \".incbin \\\"${path}\\\"\\n\"\n"
    "        \".globl kinst_payload_${name}_end\\nkinst_payload_${name}_end:\\n\"\n"
    "        KINST_SECTION_END);\n"
    "${extra}")
  # Rewritten only when its text changes, so an unchanged payload builds nothing.
  configure_file(${out}.in ${out} COPYONLY)
  set_source_files_properties(${out} PROPERTIES OBJECT_DEPENDS "${file}")
  set(${out_sha} ${sha} PARENT_SCOPE)
endfunction()

# The Git for Windows setup program, inside the library: the dependency
# installers and their tests use it.
set(_kinst_git_default "")
if(EXISTS ${CMAKE_SOURCE_DIR}/payloads/Git-64-bit.exe)
  set(_kinst_git_default ${CMAKE_SOURCE_DIR}/payloads/Git-64-bit.exe)
elseif(NOT WIN32)
  set(_kinst_git_default ${CMAKE_SOURCE_DIR}/payloads/fixtures/git-setup-standin.sh)
endif()
set(KINST_GIT_SETUP_PAYLOAD "${_kinst_git_default}" CACHE FILEPATH "The Git setup program carried inside the executable (empty: none)")

if(KINST_GIT_SETUP_PAYLOAD AND EXISTS "${KINST_GIT_SETUP_PAYLOAD}")
  kinst_payload_source(git_setup "${KINST_GIT_SETUP_PAYLOAD}" ${_kinst_gen}/payload_git_setup.cpp "" _kinst_git_sha)
  file(WRITE ${_kinst_gen}/payload_digests.h.in
    "#pragma once\n#define KINST_CARRIED_GIT_PRESENT 1\n#define KINST_CARRIED_GIT_SHA256 \"${_kinst_git_sha}\"\n")
  target_sources(kinst PRIVATE ${_kinst_gen}/payload_git_setup.cpp)
else()
  file(WRITE ${_kinst_gen}/payload_digests.h.in "#pragma once\n#define KINST_CARRIED_GIT_PRESENT 0\n#define KINST_CARRIED_GIT_SHA256 \"\"\n")
endif()
configure_file(${_kinst_gen}/payload_digests.h.in ${_kinst_gen}/payload_digests.h COPYONLY)

# The WebView2 runtime installer, about 200 MB: only the window programs link
# it (kinst_carried_webview2), never the test programs.  It is never
# committed: a Windows build is given its path; without it the program
# carries none and can only report a missing runtime.
set(KINST_WEBVIEW2_BOOTSTRAPPER "" CACHE FILEPATH "The WebView2 runtime installer to carry (Windows builds)")
if(KINST_WEBVIEW2_BOOTSTRAPPER)
  if(NOT EXISTS "${KINST_WEBVIEW2_BOOTSTRAPPER}")
    message(FATAL_ERROR "KINST_WEBVIEW2_BOOTSTRAPPER names a missing file: ${KINST_WEBVIEW2_BOOTSTRAPPER}")
  endif()
  kinst_payload_source(webview2 "${KINST_WEBVIEW2_BOOTSTRAPPER}" ${_kinst_gen}/payload_webview2.cpp
"#include \"shell/carried_installer.h\"
extern \"C\" const std::byte kinst_payload_webview2_begin[];
extern \"C\" const std::byte kinst_payload_webview2_end[];
namespace kinst {
Payload carried_webview2_installer() {
  return Payload{std::span<const std::byte>(kinst_payload_webview2_begin, kinst_payload_webview2_end), \"@SHA256@\"};
}
}  // namespace kinst
" _kinst_webview2_sha)
else()
  file(WRITE ${_kinst_gen}/payload_webview2.cpp.in
"// Generated: this build carries no WebView2 runtime installer.
#include \"shell/carried_installer.h\"
namespace kinst {
Payload carried_webview2_installer() { return Payload{}; }
}  // namespace kinst
")
  configure_file(${_kinst_gen}/payload_webview2.cpp.in ${_kinst_gen}/payload_webview2.cpp COPYONLY)
endif()
add_library(kinst_carried_webview2 STATIC ${_kinst_gen}/payload_webview2.cpp)
target_link_libraries(kinst_carried_webview2 PUBLIC kinst)
