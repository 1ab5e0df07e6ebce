# The window tests: the real window program (with test-only commands) under
# Xvfb, once with a test page that drives the bridge, once with the
# installer's own page walked against the real native commands.  Label "window".
if(NOT TARGET kinst_gtk_host)
  return()
endif()

kinst_pack_assets(windowtest ${CMAKE_CURRENT_SOURCE_DIR}/window/page)
kinst_pack_assets(bare ${CMAKE_CURRENT_SOURCE_DIR}/window/bare)

add_executable(kinst-window-harness ${CMAKE_CURRENT_SOURCE_DIR}/window/harness_main.cpp)
# The walks' loopback services and port blocks come from the tests' support.
target_link_libraries(kinst-window-harness PRIVATE kinst_gtk_host kinst_assets_windowtest kinst_assets_bare
                                                   kinst_assets_page kinst_carried_webview2 kinst kinst_test_support
                                                   PkgConfig::KINST_WEBKIT)

add_test(NAME window.bridge
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/window/run-window-test $<TARGET_FILE:kinst-window-harness>
                 $<TARGET_FILE:kinst-screenshot> ${CMAKE_SOURCE_DIR}/test-artifacts)
set_tests_properties(window.bridge PROPERTIES LABELS window TIMEOUT 180)

# The installer's own page walked by tests/window/run-walk: "window.page" to
# the configure page (label "window"), "wizard.*" the whole wizard, one test
# per walk (label "wizard").
if(TARGET standin)
  foreach(walk page all-well trouble close)
    if(walk STREQUAL "page")
      set(name window.page)
      set(label window)
    else()
      set(name wizard.${walk})
      set(label wizard)
    endif()
    add_test(NAME ${name}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/window/run-walk $<TARGET_FILE:kinst-window-harness>
                     $<TARGET_FILE:kinst-screenshot> $<TARGET_FILE:standin> ${CMAKE_CURRENT_SOURCE_DIR}/window/walk
                     ${CMAKE_SOURCE_DIR}/test-artifacts ${walk})
    set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT 300)
  endforeach()
endif()
