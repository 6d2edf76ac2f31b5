# Benchmarks: bench/*_bench.cpp, each its own Google Benchmark program, linked
# with the reference libraries they compare against.
# bench/*_tool.cpp: small command-line programs the comparison scripts time
# against the reference tools, process against process.
file(GLOB VAZ_BENCH_TOOLS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_tool.cpp)
foreach(src ${VAZ_BENCH_TOOLS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE vazpack vazcore)
  target_compile_options(${name} PRIVATE ${VAZ_WARNINGS})
endforeach()

# The decoder benchmarks link only the decoding libraries (unpack and what it
# stands on); their packed inputs come from decoder_inputs_tool
# (bench/bench_inputs.h), which they run when an input is missing or stale.
set(VAZ_DECODER_BENCHES lz_bench compare_bench ppm_bench crc32_bench)

find_package(benchmark QUIET)
find_package(ZLIB QUIET)
find_package(OpenSSL QUIET)
find_library(LIBDEFLATE_LIB deflate)
if(benchmark_FOUND)
  file(GLOB VAZ_BENCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(src ${VAZ_BENCHES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    if(name IN_LIST VAZ_DECODER_BENCHES)
      target_link_libraries(${name} PRIVATE vaz_unpack benchmark::benchmark)
      add_dependencies(${name} decoder_inputs_tool)
    else()
      target_link_libraries(${name} PRIVATE vazpack vazcore benchmark::benchmark)
    endif()
    target_compile_options(${name} PRIVATE ${VAZ_WARNINGS})
    if(ZLIB_FOUND)
      target_link_libraries(${name} PRIVATE ZLIB::ZLIB)
      target_compile_definitions(${name} PRIVATE VAZ_HAVE_ZLIB=1)
    endif()
    if(LIBDEFLATE_LIB)
      target_link_libraries(${name} PRIVATE ${LIBDEFLATE_LIB})
      target_compile_definitions(${name} PRIVATE VAZ_HAVE_LIBDEFLATE=1)
    endif()
    if(OpenSSL_FOUND)
      target_link_libraries(${name} PRIVATE OpenSSL::Crypto)
      target_compile_definitions(${name} PRIVATE VAZ_HAVE_OPENSSL=1)
    endif()
  endforeach()
endif()
