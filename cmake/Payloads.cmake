# Carried setup programs: their bytes go into the executable through the
# assembler's .incbin, their SHA-256 into a generated header.
set(_kinst_git_default "")
if(EXISTS ${CMAKE_SOURCE_DIR}/payloads/Git-64-bit.exe)
  set(_kinst_git_default ${CMAKE_SOURCE_DIR}/payloads/Git-64-bit.exe)
elseif(NOT WIN32)
  set(_kinst_git_default ${CMAKE_SOURCE_DIR}/payloads/fixtures/git-setup-standin.sh)
endif()
set(KINST_GIT_SETUP_PAYLOAD "${_kinst_git_default}" CACHE FILEPATH "The Git setup program carried inside the executable (empty: none)")

set(_kinst_gen ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${_kinst_gen})
if(KINST_GIT_SETUP_PAYLOAD AND EXISTS "${KINST_GIT_SETUP_PAYLOAD}")
  file(SHA256 "${KINST_GIT_SETUP_PAYLOAD}" _kinst_git_sha)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${KINST_GIT_SETUP_PAYLOAD}")
  file(TO_CMAKE_PATH "${KINST_GIT_SETUP_PAYLOAD}" _kinst_git_file)
  file(WRITE ${_kinst_gen}/payload_digests.h.in
    "#pragma once\n#define KINST_CARRIED_GIT_PRESENT 1\n#define KINST_CARRIED_GIT_SHA256 \"${_kinst_git_sha}\"\n")
  file(WRITE ${_kinst_gen}/payload_git_setup.cpp.in
    "// Generated: the carried Git setup program's bytes.\n"
    "#if defined(_WIN32)\n"
    "#define KINST_SECTION_BEGIN \".section .rdata,\\\"dr\\\"\\n\"\n"
    "#define KINST_SECTION_END \".text\\n\"\n"
    "#else\n"
    "#define KINST_SECTION_BEGIN \".pushsection .rodata\\n\"\n"
    "#define KINST_SECTION_END \".popsection\\n\"\n"
    "#endif\n"
    "__asm__(KINST_SECTION_BEGIN \".balign 16\\n\"\n"
    "        \".globl kinst_payload_git_setup_begin\\nkinst_payload_git_setup_begin:\\n\"\n"
    "        \".incbin \\\"${_kinst_git_file}\\\"\\n\"\n"
    "        \".globl kinst_payload_git_setup_end\\nkinst_payload_git_setup_end:\\n\"\n"
    "        KINST_SECTION_END);\n")
  configure_file(${_kinst_gen}/payload_git_setup.cpp.in ${_kinst_gen}/payload_git_setup.cpp COPYONLY)
  set_source_files_properties(${_kinst_gen}/payload_git_setup.cpp PROPERTIES OBJECT_DEPENDS "${KINST_GIT_SETUP_PAYLOAD}")
  target_sources(kinst PRIVATE ${_kinst_gen}/payload_git_setup.cpp)
else()
  file(WRITE ${_kinst_gen}/payload_digests.h.in "#pragma once\n#define KINST_CARRIED_GIT_PRESENT 0\n#define KINST_CARRIED_GIT_SHA256 \"\"\n")
endif()
configure_file(${_kinst_gen}/payload_digests.h.in ${_kinst_gen}/payload_digests.h COPYONLY)
