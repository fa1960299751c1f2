# Language recognition (Compact Language Detector 2), sentence breaks (ICU) and the English
# tagger's lexicon, converted at build time from Debian's liblingua-en-tagger-perl data.
find_library(ZAV_CLD2_LIBRARY NAMES cld2 REQUIRED)
find_path(ZAV_CLD2_INCLUDE cld2/public/compact_lang_det.h REQUIRED)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
target_include_directories(${ZAV_AREA_TARGET} PRIVATE ${ZAV_CLD2_INCLUDE})
target_link_libraries(${ZAV_AREA_TARGET} PUBLIC ${ZAV_CLD2_LIBRARY} PkgConfig::ICU)

find_program(ZAV_PERL perl REQUIRED)
set(ZAV_TAGGER_SOURCE /usr/share/perl5/Lingua/EN/Tagger CACHE PATH "liblingua-en-tagger-perl's lexicon folder")
set(ZAV_TAGGER_LEXICON ${ZAV_RESOURCES_DIR}/language/en-tagger.lexicon)
add_custom_command(
  OUTPUT ${ZAV_TAGGER_LEXICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZAV_RESOURCES_DIR}/language
  COMMAND ${ZAV_PERL} ${CMAKE_CURRENT_LIST_DIR}/convert-tagger-lexicon.pl ${ZAV_TAGGER_SOURCE} ${ZAV_TAGGER_LEXICON}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/convert-tagger-lexicon.pl
          ${ZAV_TAGGER_SOURCE}/pos_words.hash ${ZAV_TAGGER_SOURCE}/pos_tags.hash
  COMMENT "Converting the English tagger lexicon"
  VERBATIM)
add_custom_target(zav_tagger_lexicon DEPENDS ${ZAV_TAGGER_LEXICON})
add_dependencies(zav_resources zav_tagger_lexicon)
