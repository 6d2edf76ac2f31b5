# Fuzz targets: tests/fuzz/<name>_fuzz.cpp, each defining LLVMFuzzerTestOneInput.
# With VAZ_FUZZ they link libFuzzer (scripts/fuzz runs them); otherwise they
# link a replay main that runs the seed corpus in tests/fuzz/corpus/<name>/,
# registered as a test.
#
# The targets may use the test helpers of tests/support (the recording fakes
# of the driver, fixtures) except those built on GoogleTest, which the fuzz
# build does not link.
file(GLOB VAZ_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
file(GLOB vaz_support_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
set(VAZ_FUZZ_SUPPORT)
foreach(src ${vaz_support_sources})
  file(STRINGS ${src} uses_gtest REGEX "#include [<\"](gtest|gmock)/" LIMIT_COUNT 1)
  if(NOT uses_gtest)
    list(APPEND VAZ_FUZZ_SUPPORT ${src})
  endif()
endforeach()
if(VAZ_FUZZ_TARGETS AND VAZ_FUZZ_SUPPORT)
  add_library(vazfuzzsupport STATIC ${VAZ_FUZZ_SUPPORT})
  target_link_libraries(vazfuzzsupport PUBLIC vazpack)
  target_include_directories(vazfuzzsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(vazfuzzsupport PRIVATE ${VAZ_WARNINGS})
endif()

foreach(src ${VAZ_FUZZ_TARGETS})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" short ${name})
  if(VAZ_FUZZ)
    add_executable(fuzz_${short} ${src})
    target_link_options(fuzz_${short} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${short} ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_replay.cpp)
    if(VAZ_TESTS)
      add_test(NAME fuzz_replay_${short}
               COMMAND fuzz_${short} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${short})
    endif()
  endif()
  if(TARGET vazfuzzsupport)
    target_link_libraries(fuzz_${short} PRIVATE vazfuzzsupport)
  endif()
  target_link_libraries(fuzz_${short} PRIVATE vazpack)
  target_include_directories(fuzz_${short} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(fuzz_${short} PRIVATE ${VAZ_WARNINGS})
endforeach()
