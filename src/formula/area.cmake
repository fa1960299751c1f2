# Lower-casing needs the full, context-sensitive Unicode mapping (a final sigma), which ICU has.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(${ZAV_AREA_TARGET} PUBLIC ICU::uc)
