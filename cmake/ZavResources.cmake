# The build's resources folder: our own resources/ plus the JavaScript files taken from the
# pinned npm packages (never committed). Areas add generated files through area.cmake.
set(ZAV_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules)
add_custom_target(zav_resources ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZAV_RESOURCES_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/resources ${ZAV_RESOURCES_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          ${ZAV_NODE_MODULES}/@highlightjs/cdn-assets/highlight.min.js
          ${ZAV_RESOURCES_DIR}/highlight/highlight.min.js
  COMMAND ${CMAKE_COMMAND} -E copy_directory
          ${ZAV_NODE_MODULES}/@highlightjs/cdn-assets/styles ${ZAV_RESOURCES_DIR}/highlight/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
          ${ZAV_NODE_MODULES}/mermaid/dist/mermaid.min.js ${ZAV_RESOURCES_DIR}/mermaid/mermaid.min.js
  COMMENT "Collecting resources"
  VERBATIM)
