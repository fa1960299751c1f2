# One static library per area, built from the sources of its folder (not its subfolders).
# An area links every area declared before it, so the declaration order in the top-level
# CMakeLists.txt is the layer order. An optional `area.cmake` in the folder adds extra
# build steps for that area (generated sources, resources); it sees ZAV_AREA_TARGET.
set(ZAV_AREAS "" CACHE INTERNAL "")

# Unity builds: an area's or a test program's files are compiled a few at a time as one
# translation unit, so the headers and templates they share are parsed and instantiated once
# per batch instead of once per file. Names in anonymous namespaces must therefore differ
# between the files of one target.
option(ZAV_UNITY "Compile the files of each area and test program in batches" ON)
function(zav_use_unity target batch)
  if(ZAV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # A file in a batch is an included file to the compiler, so a fixture in an anonymous
    # namespace looks like one declared in a header; it is still private to its program.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

function(zav_area name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
  set(target zav_${name})
  set(previous ${ZAV_AREAS})
  list(FILTER sources EXCLUDE REGEX "/[^/]*_main\\.cpp$")
  set(has_cpp FALSE)
  foreach(s ${sources})
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${target} STATIC ${sources})
    zav_use_pch(${target})
    zav_use_unity(${target} 8)
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${previous} ${ARG_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${previous} ${ARG_LIBS})
  endif()
  add_dependencies(${target} zav_resources)
  set(ZAV_AREA_TARGET ${target})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/area.cmake)
    include(${CMAKE_SOURCE_DIR}/${dir}/area.cmake)
  endif()
  set(ZAV_AREAS ${previous} ${target} CACHE INTERNAL "")
  set_property(GLOBAL APPEND PROPERTY ZAV_AREA_DIRS "${name}|${dir}")
endfunction()

# tests/<dir below src>/*.cpp become one GoogleTest program per area, test_<area>.
function(zav_add_area_tests)
  get_property(areas GLOBAL PROPERTY ZAV_AREA_DIRS)
  foreach(entry ${areas})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 dir)
    string(REGEX REPLACE "^src/" "tests/" tdir "${dir}")
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${tdir}/*.cpp)
    if(tests)
      add_executable(test_${name} ${tests})
      zav_use_test_pch(test_${name})
      zav_use_unity(test_${name} 8)
      target_link_libraries(test_${name} PRIVATE zav_${name} zav_test_support)
      add_test(NAME ${name} COMMAND test_${name})
      set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0;UBSAN_OPTIONS=print_stacktrace=1"
        TIMEOUT 900)
      if(EXISTS ${CMAKE_SOURCE_DIR}/${tdir}/tests.cmake)
        set(ZAV_TEST_TARGET test_${name})
        include(${CMAKE_SOURCE_DIR}/${tdir}/tests.cmake)
      endif()
    endif()
  endforeach()
endfunction()

# bench/<name>.cpp become Google Benchmark programs, each linking every area and one shared main.
function(zav_add_benchmarks)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
  add_library(zav_bench_main STATIC ${CMAKE_SOURCE_DIR}/bench/support/BenchMain.cpp)
  target_link_libraries(zav_bench_main PUBLIC Qt6::Widgets benchmark::benchmark)
  zav_use_pch(zav_bench_main)
  foreach(b ${benches})
    get_filename_component(n ${b} NAME_WE)
    # zav-edit's note files are in the program's window library, built only with the program.
    if(n STREQUAL "note_file_bench" AND NOT TARGET zav_edit_window)
      continue()
    endif()
    add_executable(${n} ${b})
    zav_use_pch(${n})
    target_link_libraries(${n} PRIVATE ${ZAV_AREAS} zav_bench_main)
    if(n STREQUAL "note_file_bench")
      target_link_libraries(${n} PRIVATE zav_edit_window)
    endif()
    # Benchmarks that read the examples and the README find them in the checkout.
    target_compile_definitions(${n} PRIVATE ZAV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    if(TARGET zav-preview)
      # Benchmarks of whole processes run the preview program itself.
      add_dependencies(${n} zav-preview)
      target_compile_definitions(${n} PRIVATE ZAV_PREVIEW_PROGRAM="$<TARGET_FILE:zav-preview>")
    endif()
  endforeach()
endfunction()

# fuzz/<name>.cpp become libFuzzer programs (clang: make fuzz).
function(zav_add_fuzzers)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
  foreach(f ${fuzzers})
    get_filename_component(n ${f} NAME_WE)
    add_executable(${n} ${f})
    zav_use_pch(${n})
    target_link_libraries(${n} PRIVATE ${ZAV_AREAS})
    target_link_options(${n} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
