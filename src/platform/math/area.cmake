# The MathJax bundle: TeX input, SVG output and the lite DOM adaptor from the pinned mathjax-full
# package, bundled by the pinned esbuild into one script for JavaScriptCore.
set(ZAV_MATHJAX_BUNDLE ${ZAV_RESOURCES_DIR}/math/mathjax-tex-svg.js)
add_custom_command(
  OUTPUT ${ZAV_MATHJAX_BUNDLE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZAV_RESOURCES_DIR}/math
  COMMAND ${ZAV_NODE_MODULES}/.bin/esbuild ${CMAKE_CURRENT_LIST_DIR}/mathjax-entry.js
          --bundle --minify --format=iife --platform=neutral --target=es2020 --log-level=warning
          --outfile=${ZAV_MATHJAX_BUNDLE}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/mathjax-entry.js ${CMAKE_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Bundling MathJax"
  VERBATIM)
add_custom_target(zav_mathjax_bundle DEPENDS ${ZAV_MATHJAX_BUNDLE})
add_dependencies(zav_resources zav_mathjax_bundle)
