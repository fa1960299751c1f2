# The web engine lives in a module of its own that no program links: it is loaded the first time
# a page is made (WebEngine::instance), so a run that shows no page and draws no diagram never
# maps the engine's libraries. Every program that uses this area gets the module built beside it.
file(GLOB zav_web_engine_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/web/engine/*.cpp
     ${CMAKE_SOURCE_DIR}/src/platform/web/engine/*.h)
# The module has its own copy of the little it shares with the area, as it links none of it.
add_library(zav_web_engine MODULE ${zav_web_engine_sources} ${CMAKE_SOURCE_DIR}/src/platform/web/PageInk.cpp)
target_include_directories(zav_web_engine PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(zav_web_engine PRIVATE Qt6::WebEngineCore Qt6::WebEngineWidgets Qt6::Widgets)
add_dependencies(${ZAV_AREA_TARGET} zav_web_engine)
# Only the loader needs the build tree's path of the module (as AppPaths does for resources).
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/web/WebEngine.cpp PROPERTIES
  COMPILE_DEFINITIONS ZAV_BUILD_WEB_ENGINE_MODULE="$<TARGET_FILE:zav_web_engine>")
