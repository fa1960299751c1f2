# The end-to-end test runs the zav-preview program itself.
add_dependencies(${ZAV_TEST_TARGET} zav-preview)
target_compile_definitions(${ZAV_TEST_TARGET} PRIVATE ZAV_PREVIEW_PROGRAM="$<TARGET_FILE:zav-preview>")
