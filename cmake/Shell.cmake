# The window program: the installer's entry, the web-view host and the page
# assets packed at build time.  The carried runtime installer comes from
# Payloads.cmake (kinst_carried_webview2).

set(KINST_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
enable_language(ASM)

# The page's files are carried as brotli streams and unpacked by the page
# session, which every host shares: the library needs the decoder everywhere.
if(WIN32)
  # The portable start-up code, the platform layer's Windows calls and the
  # WebView2 window (its memory streams come from shlwapi).
  target_link_libraries(kinst PUBLIC bcrypt shell32 advapi32 user32 gdi32 shlwapi ole32)
  # Brotli is built for Windows by scripts/windows-deps; its static libraries only.
  find_path(KINST_BROTLI_INCLUDE_DIR brotli/decode.h REQUIRED)
  find_library(KINST_BROTLIDEC_LIBRARY NAMES brotlidec-static REQUIRED)
  find_library(KINST_BROTLICOMMON_LIBRARY NAMES brotlicommon-static REQUIRED)
  target_include_directories(kinst PUBLIC ${KINST_BROTLI_INCLUDE_DIR})
  target_link_libraries(kinst PUBLIC ${KINST_BROTLIDEC_LIBRARY} ${KINST_BROTLICOMMON_LIBRARY})

  # The asset packer runs during this build, so it is built for this machine
  # (tools/host) rather than with the cross compiler.
  include(ExternalProject)
  set(KINST_HOST_TOOLS_DIR ${CMAKE_BINARY_DIR}/host-tools)
  ExternalProject_Add(kinst_host_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/host
    BINARY_DIR ${KINST_HOST_TOOLS_DIR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${KINST_HOST_TOOLS_DIR}/kinst-pack-assets)
  set(KINST_PACK_ASSETS ${KINST_HOST_TOOLS_DIR}/kinst-pack-assets)
  set(KINST_PACK_ASSETS_TARGET kinst_host_tools)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KINST_WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
  pkg_check_modules(KINST_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(KINST_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  target_link_libraries(kinst PUBLIC PkgConfig::KINST_BROTLIDEC)

  # Host tool: packs a folder of page files into brotli streams.
  add_executable(kinst-pack-assets ${CMAKE_SOURCE_DIR}/tools/pack_assets.cpp)
  target_link_libraries(kinst-pack-assets PRIVATE PkgConfig::KINST_BROTLIENC)
  set(KINST_PACK_ASSETS kinst-pack-assets)
  set(KINST_PACK_ASSETS_TARGET kinst-pack-assets)

  # Host tool: a PNG of the X display, for runs under Xvfb.
  add_executable(kinst-screenshot ${CMAKE_SOURCE_DIR}/tools/screenshot.cpp)
  target_link_libraries(kinst-screenshot PRIVATE PkgConfig::KINST_WEBKIT)
endif()

# Packs DIR as the asset set NAME: an object library whose index defines
# kinst_asset_set_NAME() over one .incbin'd blob.
function(kinst_pack_assets name dir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/*)
  set(gen ${KINST_GENERATED_DIR}/assets)
  file(MAKE_DIRECTORY ${gen})
  add_custom_command(
    OUTPUT ${gen}/${name}.index.cpp ${gen}/${name}.S ${gen}/${name}.blob
    COMMAND ${KINST_PACK_ASSETS} ${name} ${dir} ${gen}/${name}.blob ${gen}/${name}.index.cpp ${gen}/${name}.S
    DEPENDS ${KINST_PACK_ASSETS_TARGET} ${files}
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

if(WIN32)
  enable_language(RC)
  set(KINST_RESOURCES_DIR ${KINST_GENERATED_DIR}/resources)
  file(MAKE_DIRECTORY ${KINST_RESOURCES_DIR})

  # The application icon, drawn at build time from the page's "AI" mark; the
  # window programs of the tests carry it too.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(KINST_APP_ICON_FILE ${KINST_RESOURCES_DIR}/kestrune-installer.ico)
  add_custom_command(
    OUTPUT ${KINST_APP_ICON_FILE}
    COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/make_app_icon.py ${KINST_APP_ICON_FILE}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_app_icon.py
    COMMENT "Drawing the application icon"
    VERBATIM)
  configure_file(${CMAKE_SOURCE_DIR}/src/resources/app_icon.rc.in ${KINST_RESOURCES_DIR}/app_icon.rc @ONLY)
  set_source_files_properties(${KINST_RESOURCES_DIR}/app_icon.rc PROPERTIES OBJECT_DEPENDS ${KINST_APP_ICON_FILE})
  add_library(kinst_app_icon OBJECT ${KINST_RESOURCES_DIR}/app_icon.rc)
  target_include_directories(kinst_app_icon PRIVATE ${CMAKE_SOURCE_DIR}/src)

  # The manifest and the version information of the installer alone.
  set(KINST_PRODUCT_NAME "Kestrune Installer")
  set(KINST_FILE_DESCRIPTION "Kestrune Installer")
  set(KINST_COMPANY_NAME "TOVREL")
  set(KINST_MANIFEST_FILE ${KINST_RESOURCES_DIR}/kestrune-installer.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/src/resources/installer.manifest.in ${KINST_MANIFEST_FILE} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/src/resources/installer.rc.in ${KINST_RESOURCES_DIR}/installer.rc @ONLY)
  set_source_files_properties(${KINST_RESOURCES_DIR}/installer.rc PROPERTIES OBJECT_DEPENDS ${KINST_MANIFEST_FILE})

  # The installer itself: a GUI program (no console) whose WebView2 window is
  # part of the library.
  add_executable(kestrune-installer WIN32 ${CMAKE_SOURCE_DIR}/src/main.cpp ${KINST_RESOURCES_DIR}/installer.rc)
  target_link_libraries(kestrune-installer PRIVATE kinst_app_icon kinst_assets_page kinst_carried_webview2 kinst)
  # As it ships: without its debug information, which is kept beside it in
  # kestrune-installer.exe.debug (a debugger finds it through the link the
  # executable carries).  The tests run this very file.
  find_program(KINST_OBJCOPY NAMES ${CMAKE_OBJCOPY} x86_64-w64-mingw32-objcopy REQUIRED)
  add_custom_command(TARGET kestrune-installer POST_BUILD
    COMMAND ${KINST_OBJCOPY} --only-keep-debug $<TARGET_FILE:kestrune-installer>
            $<TARGET_FILE:kestrune-installer>.debug
    COMMAND ${KINST_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:kestrune-installer>.debug
            $<TARGET_FILE:kestrune-installer>
    COMMENT "Keeping the installer's debug information beside it"
    VERBATIM)
  return()
endif()

# The WebKitGTK host, shared by the installer and the test harness.
add_library(kinst_gtk_host OBJECT ${CMAKE_SOURCE_DIR}/src/shell/gtk_webkit.cpp)
target_link_libraries(kinst_gtk_host PUBLIC kinst PkgConfig::KINST_WEBKIT)

add_executable(kestrune-installer ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(kestrune-installer PRIVATE kinst_gtk_host kinst_assets_page kinst_carried_webview2 kinst
                                                 PkgConfig::KINST_WEBKIT)
