# Fuzz targets: tests/fuzz/<name>_fuzz.cpp, each defining LLVMFuzzerTestOneInput.
# With VAZ_FUZZ they link libFuzzer; otherwise they link a replay main that runs
# the seed corpus in tests/fuzz/corpus/<name>/, registered as a test.
file(GLOB VAZ_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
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
  target_link_libraries(fuzz_${short} PRIVATE vazpack)
  target_include_directories(fuzz_${short} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endforeach()
