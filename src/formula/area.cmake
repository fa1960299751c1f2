# Lower-casing needs ICU's full, context-sensitive case mapping (a final sigma). The language
# area, declared before this one, finds ICU the same way.
if(NOT TARGET PkgConfig::ICU)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
endif()
target_link_libraries(${ZAV_AREA_TARGET} PUBLIC PkgConfig::ICU)
