# The end-to-end grid tests and the popover's window behaviour again on a real X server:
# stacking, activation and outside clicks as a window system delivers them.
find_program(ZAV_XVFB_RUN xvfb-run)
if(ZAV_XVFB_RUN)
  add_test(NAME editor_tables_xvfb
    COMMAND ${ZAV_XVFB_RUN} -a -s "-screen 0 1280x900x24"
            ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=xcb $<TARGET_FILE:${ZAV_TEST_TARGET}>
            --gtest_filter=TableGridEndToEnd.*:EditorPopover.*:EditorContextMenu.*)
  set_tests_properties(editor_tables_xvfb PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0;UBSAN_OPTIONS=print_stacktrace=1"
    TIMEOUT 600)
endif()
