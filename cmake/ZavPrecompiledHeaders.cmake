# Precompiled headers: nearly every file includes the same Qt and standard headers, and parsing
# them was most of the cost of the many small files. Two headers are built once each and reused
# by every target of their kind (REUSE_FROM needs the same compile flags, which all areas share):
# zav_pch for the area libraries and programs, zav_test_pch (adds GoogleTest) for the tests.
# The headers hold only what does not depend on which Qt modules a target links.
option(ZAV_PCH "Precompile the common Qt and standard headers" ON)

if(ZAV_PCH)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
  add_library(zav_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/Empty.cpp)
  target_link_libraries(zav_pch PRIVATE Qt6::Core Qt6::Gui)
  target_precompile_headers(zav_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/Common.h)
endif()

# Areas, apps and benchmarks.
function(zav_use_pch target)
  if(ZAV_PCH)
    target_precompile_headers(${target} REUSE_FROM zav_pch)
  endif()
endfunction()

# Test programs and their support library (GoogleTest added).
function(zav_use_test_pch target)
  zav_use_test_flags(${target})
  if(NOT ZAV_PCH)
    return()
  endif()
  if(NOT TARGET zav_test_pch)
    add_library(zav_test_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/Empty.cpp)
    target_link_libraries(zav_test_pch PRIVATE Qt6::Core Qt6::Gui GTest::gtest GTest::gmock)
    target_precompile_headers(zav_test_pch PRIVATE
      ${CMAKE_SOURCE_DIR}/cmake/pch/Common.h <gtest/gtest.h> <gmock/gmock.h>)
    zav_use_test_flags(zav_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM zav_test_pch)
endfunction()

# In the sanitizer build the tests' own code is compiled without optimisation: it runs once per
# case, and optimising it was nearly half of a test file's compile time. The code under test keeps
# its optimisation. The test header must be built with the same level, or it would be refused.
function(zav_use_test_flags target)
  if(ZAV_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-O0>)
  endif()
endfunction()
