# The window tests: the real window program (with test-only commands) under
# Xvfb, once with a test page that drives the bridge, once with the
# installer's own page walked against the real native commands.  Label "window".
if(NOT TARGET kinst_gtk_host)
  return()
endif()

kinst_pack_assets(windowtest ${CMAKE_CURRENT_SOURCE_DIR}/window/page)
kinst_pack_assets(bare ${CMAKE_CURRENT_SOURCE_DIR}/window/bare)

add_executable(kinst-window-harness ${CMAKE_CURRENT_SOURCE_DIR}/window/harness_main.cpp)
# The walk's account service is the tests' loopback server.
target_link_libraries(kinst-window-harness PRIVATE kinst_gtk_host kinst_assets_windowtest kinst_assets_bare
                                                   kinst_assets_page kinst_carried_webview2 kinst kinst_test_support
                                                   PkgConfig::KINST_WEBKIT)

add_test(NAME window.bridge
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/window/run-window-test $<TARGET_FILE:kinst-window-harness>
                 $<TARGET_FILE:kinst-screenshot> ${CMAKE_SOURCE_DIR}/test-artifacts)
set_tests_properties(window.bridge PROPERTIES LABELS window TIMEOUT 180)

if(TARGET standin)
  add_test(NAME window.page
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/window/run-page-walk $<TARGET_FILE:kinst-window-harness>
                   $<TARGET_FILE:kinst-screenshot> $<TARGET_FILE:standin> ${CMAKE_CURRENT_SOURCE_DIR}/window/walk
                   ${CMAKE_SOURCE_DIR}/test-artifacts)
  set_tests_properties(window.page PROPERTIES LABELS window TIMEOUT 180)
endif()

# The whole wizard walked in the window, one test per walk (label "wizard").
if(TARGET standin)
  foreach(walk all-well trouble close)
    add_test(NAME wizard.${walk}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/window/run-wizard-walk $<TARGET_FILE:kinst-window-harness>
                     $<TARGET_FILE:kinst-screenshot> $<TARGET_FILE:standin> ${CMAKE_CURRENT_SOURCE_DIR}/window/walk
                     ${CMAKE_SOURCE_DIR}/test-artifacts ${walk})
    set_tests_properties(wizard.${walk} PROPERTIES LABELS wizard TIMEOUT 300)
  endforeach()
endif()
