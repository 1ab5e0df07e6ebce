# The window program: the installer's entry, the web-view host, the page
# assets packed at build time, and the carried runtime installer.

set(KINST_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# The runtime installer the Windows program carries.  It is never committed:
# a Windows build is given its path here; without it the program carries
# none (and can only report a missing runtime).
set(KINST_WEBVIEW2_BOOTSTRAPPER "" CACHE FILEPATH "The WebView2 runtime installer to carry (Windows builds)")

function(kinst_add_carried_installer out_var)
  set(dir ${KINST_GENERATED_DIR}/carried)
  file(MAKE_DIRECTORY ${dir})
  if(KINST_WEBVIEW2_BOOTSTRAPPER)
    file(WRITE ${dir}/carried_installer.S.in
"  .section .rodata\n  .balign 16\n  .globl kinst_carried_installer\nkinst_carried_installer:\n  .incbin \"@KINST_WEBVIEW2_BOOTSTRAPPER@\"\n  .globl kinst_carried_installer_end\nkinst_carried_installer_end:\n  .byte 0\n#if defined(__ELF__)\n  .section .note.GNU-stack,\"\",%progbits\n#endif\n")
    configure_file(${dir}/carried_installer.S.in ${dir}/carried_installer.S @ONLY)
    set_source_files_properties(${dir}/carried_installer.S PROPERTIES OBJECT_DEPENDS ${KINST_WEBVIEW2_BOOTSTRAPPER})
    file(WRITE ${dir}/carried_installer.cpp
"#include \"shell/carried_installer.h\"\nextern \"C\" const unsigned char kinst_carried_installer[];\nextern \"C\" const unsigned char kinst_carried_installer_end[];\nnamespace kinst {\nstd::span<const std::byte> carried_webview2_installer() {\n  return {reinterpret_cast<const std::byte*>(kinst_carried_installer),\n          static_cast<std::size_t>(kinst_carried_installer_end - kinst_carried_installer)};\n}\n}  // namespace kinst\n")
    set(${out_var} ${dir}/carried_installer.cpp ${dir}/carried_installer.S PARENT_SCOPE)
  else()
    file(WRITE ${dir}/carried_installer_none.cpp
"#include \"shell/carried_installer.h\"\nnamespace kinst {\nstd::span<const std::byte> carried_webview2_installer() { return {}; }\n}  // namespace kinst\n")
    set(${out_var} ${dir}/carried_installer_none.cpp PARENT_SCOPE)
  endif()
endfunction()

if(WIN32)
  # The portable start-up code and the platform layer's Windows calls.  The
  # WebView2 host itself needs WebView2.h, which this toolchain lacks, so no
  # window program is defined here yet.
  target_link_libraries(kinst PUBLIC bcrypt shell32 advapi32)
  if(KINST_WEBVIEW2_BOOTSTRAPPER)
    enable_language(ASM)
  endif()
  kinst_add_carried_installer(KINST_CARRIED_SOURCES)
  add_library(kinst_carried_installer STATIC ${KINST_CARRIED_SOURCES})
  target_link_libraries(kinst_carried_installer PUBLIC kinst)
  return()
endif()

enable_language(ASM)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KINST_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
pkg_check_modules(KINST_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

# Host tool: packs a folder of page files into brotli streams.
add_executable(kinst-pack-assets ${CMAKE_SOURCE_DIR}/tools/pack_assets.cpp)
target_link_libraries(kinst-pack-assets PRIVATE PkgConfig::KINST_BROTLI)

# Host tool: a PNG of the X display, for runs under Xvfb.
add_executable(kinst-screenshot ${CMAKE_SOURCE_DIR}/tools/screenshot.cpp)
target_link_libraries(kinst-screenshot PRIVATE PkgConfig::KINST_WEBKIT)

# Packs DIR as the asset set NAME: an object library whose index defines
# kinst_asset_set_NAME() over one .incbin'd blob.
function(kinst_pack_assets name dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*)
  set(gen ${KINST_GENERATED_DIR}/assets)
  file(MAKE_DIRECTORY ${gen})
  add_custom_command(
    OUTPUT ${gen}/${name}.index.cpp ${gen}/${name}.S ${gen}/${name}.blob
    COMMAND kinst-pack-assets ${name} ${dir} ${gen}/${name}.blob ${gen}/${name}.index.cpp ${gen}/${name}.S
    DEPENDS kinst-pack-assets ${files}
    COMMENT "Packing page assets '${name}' from ${dir}"
    VERBATIM)
  set_source_files_properties(${gen}/${name}.S PROPERTIES OBJECT_DEPENDS ${gen}/${name}.blob)
  add_library(kinst_assets_${name} OBJECT ${gen}/${name}.index.cpp ${gen}/${name}.S)
  target_include_directories(kinst_assets_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()

# The page: the built wizard when it exists, else a small placeholder so the
# window program always builds.  KINST_PAGE_DIR overrides both.
set(KINST_PAGE_DIR "" CACHE PATH "Folder of the built page to carry (default: ui/dist, else the placeholder)")
file(GLOB KINST_UI_DIST_ENTRIES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/dist/*)
if(KINST_PAGE_DIR)
  set(KINST_PAGE_SOURCE ${KINST_PAGE_DIR})
elseif(EXISTS ${CMAKE_SOURCE_DIR}/ui/dist/index.html)
  set(KINST_PAGE_SOURCE ${CMAKE_SOURCE_DIR}/ui/dist)
else()
  set(KINST_PAGE_SOURCE ${CMAKE_SOURCE_DIR}/src/shell/placeholder)
endif()
message(STATUS "Page assets carried from ${KINST_PAGE_SOURCE}")
kinst_pack_assets(page ${KINST_PAGE_SOURCE})

# The WebKitGTK host, shared by the installer and the test harness.
add_library(kinst_gtk_host OBJECT ${CMAKE_SOURCE_DIR}/src/shell/gtk_webkit.cpp)
target_link_libraries(kinst_gtk_host PUBLIC kinst PkgConfig::KINST_WEBKIT PkgConfig::KINST_BROTLI)

kinst_add_carried_installer(KINST_CARRIED_SOURCES)
add_executable(kestrune-installer ${CMAKE_SOURCE_DIR}/src/main.cpp ${KINST_CARRIED_SOURCES})
target_link_libraries(kestrune-installer PRIVATE kinst_gtk_host kinst_assets_page kinst PkgConfig::KINST_WEBKIT
                                                 PkgConfig::KINST_BROTLI)
