# The pkg-config module names the extensions library only among its Libs; link it explicitly
# so the table, strikethrough and task-list extensions resolve.
target_link_libraries(${ZAV_AREA_TARGET} PUBLIC cmark-gfm-extensions)
