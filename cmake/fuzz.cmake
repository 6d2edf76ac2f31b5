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
  target_link_libraries(vazfuzzsupport PUBLIC vazpack vazcore)
  target_include_directories(vazfuzzsupport PUBLIC ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(vazfuzzsupport PRIVATE ${VAZ_WARNINGS})
endif()

set(VAZ_DECODER_FUZZ_TARGETS lz ppm vm)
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
  if(short IN_LIST VAZ_DECODER_FUZZ_TARGETS)
    # The decoders stand alone: these targets link the unpack, crypto and
    # platform archives and nothing else (the PPM target adds the PPM encoder
    # for its round trips, which stands on the same model). The archives are
    # named directly rather than through the libraries' link interfaces, which
    # still reach upward from the platform layer, so that a decoder needing
    # anything above fails to link.
    target_include_directories(fuzz_${short} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(fuzz_${short} PRIVATE $<TARGET_FILE:vaz_unpack> $<TARGET_FILE:vaz_crypto>
                          $<TARGET_FILE:vaz_platform>)
    add_dependencies(fuzz_${short} vaz_unpack vaz_crypto vaz_platform)
    if(short STREQUAL "ppm")
      target_sources(fuzz_${short} PRIVATE ${CMAKE_SOURCE_DIR}/src/pack/ppm_encoder.cpp)
    endif()
  else()
    if(TARGET vazfuzzsupport)
      target_link_libraries(fuzz_${short} PRIVATE vazfuzzsupport)
    endif()
    target_link_libraries(fuzz_${short} PRIVATE vazpack vazcore)
  endif()
  target_include_directories(fuzz_${short} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(fuzz_${short} PRIVATE ${VAZ_WARNINGS})
endforeach()

# The LZ item loop, the Huffman tables and the PPM model compare decoded
# symbols, frequencies and range-coder values, never input bytes, so
# comparison tracing guides nothing there and only triples the cost of each
# symbol: that code (and the PPM target's own, which holds the model's
# decoding) is built without it. The record parser and the filter machine keep
# it: they compare fields taken from the input, such as the code's checksum.
if(VAZ_FUZZ)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/unpack/lz_decoder.cpp
                              ${CMAKE_SOURCE_DIR}/src/unpack/huff_table.cpp
                              ${CMAKE_SOURCE_DIR}/src/unpack/ppm_model.cpp
                              ${CMAKE_SOURCE_DIR}/src/unpack/ppm_allocator.cpp
                              TARGET_DIRECTORY vaz_unpack
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
  if(TARGET fuzz_ppm)
    target_compile_options(fuzz_ppm PRIVATE -fno-sanitize-coverage=trace-cmp)
  endif()
  # The same for the case-free comparison of the host: it compares sort
  # weights looked up for the input bytes, not the bytes, and runs against
  # every command name for every line of a script.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/text_posix.cpp
                              TARGET_DIRECTORY vaz_platform
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)
endif()
