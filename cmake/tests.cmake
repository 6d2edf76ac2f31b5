# Unit tests: tests/unit/*.cpp run on the host and, with the Windows backends,
# as one test binary under Wine (tests/win32/*.cpp are added there).
file(GLOB VAZ_UNIT_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
file(GLOB VAZ_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
# Parts of the console tool that the unit tests check directly.
list(APPEND VAZ_TEST_SUPPORT ${CMAKE_SOURCE_DIR}/src/cli/script_check.cpp ${CMAKE_SOURCE_DIR}/src/cli/pe_resources.cpp
     ${CMAKE_SOURCE_DIR}/src/cli/png_image.cpp)

if(WIN32)
  # GoogleTest from Debian's sources, built with the cross compiler.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  file(GLOB VAZ_WIN32_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/*.cpp)
  # The HTML view is module code outside the core library; its tests need it.
  set(VAZ_WIN32_MODULE_PARTS ${CMAKE_SOURCE_DIR}/src/ui/win32/html_view.cpp
                             ${CMAKE_SOURCE_DIR}/src/ui/win32/browser_site.cpp)
  add_executable(vaz_win32_tests ${VAZ_UNIT_TESTS} ${VAZ_WIN32_TESTS} ${VAZ_TEST_SUPPORT}
                 ${VAZ_WIN32_MODULE_PARTS})
  target_link_libraries(vaz_win32_tests PRIVATE vazpack vazcore gtest gtest_main)
  target_include_directories(vaz_win32_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(vaz_win32_tests PRIVATE ${VAZ_WARNINGS})
  target_link_options(vaz_win32_tests PRIVATE -static -static-libgcc -static-libstdc++)
  target_compile_definitions(vaz_win32_tests PRIVATE VAZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
else()
  find_package(GTest REQUIRED)
  add_executable(vaz_tests ${VAZ_UNIT_TESTS} ${VAZ_TEST_SUPPORT})
  target_link_libraries(vaz_tests PRIVATE vazpack vazcore GTest::gtest GTest::gtest_main)
  target_include_directories(vaz_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(vaz_tests PRIVATE ${VAZ_WARNINGS})
  target_compile_definitions(vaz_tests PRIVATE VAZ_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             VAZ_BINARY_DIR="${CMAKE_BINARY_DIR}")
  include(GoogleTest)
  add_test(NAME unit COMMAND vaz_tests --gtest_output=xml:${CMAKE_BINARY_DIR}/unit.xml)
endif()

if(WIN32)
  # Programs of the end-to-end scenarios.
  foreach(tool uidriver fakesetup plainload)
    add_executable(${tool} ${CMAKE_SOURCE_DIR}/tests/e2e/${tool}.cpp)
    target_link_options(${tool} PRIVATE -static -static-libgcc -static-libstdc++)
    target_link_libraries(${tool} PRIVATE ole32 uuid shell32)
  endforeach()
  target_link_options(fakesetup PRIVATE -mwindows)
  # Reads icons, bitmaps and version information back as Windows does.
  add_executable(resprobe ${CMAKE_SOURCE_DIR}/tests/e2e/resprobe.cpp)
  target_link_options(resprobe PRIVATE -static -static-libgcc -static-libstdc++ -municode)
  target_link_libraries(resprobe PRIVATE version imagehlp)
  # The DLL of the planted-DLL scenario (copied next to an installer under the
  # names of the libraries the module loads). It imports kernel32 alone, so that
  # it loads under any other library's name (as msvcrt.dll it must not import
  # itself).
  add_library(planted_dll SHARED ${CMAKE_SOURCE_DIR}/tests/e2e/planted_dll.cpp)
  set_target_properties(planted_dll PROPERTIES PREFIX "" OUTPUT_NAME planted)
  target_compile_options(planted_dll PRIVATE -fno-exceptions -fno-asynchronous-unwind-tables)
  target_link_options(planted_dll PRIVATE -nostdlib -Wl,--entry,_DllMain@12)
  target_link_libraries(planted_dll PRIVATE kernel32)
endif()

if(NOT WIN32 AND TARGET vaz)
  # Round trips of the console tool over real folder trees (host).
  file(GLOB VAZ_ROUNDTRIP_SCRIPTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*_roundtrip.sh)
  foreach(script ${VAZ_ROUNDTRIP_SCRIPTS})
    get_filename_component(name ${script} NAME_WE)
    add_test(NAME ${name} COMMAND bash ${script} $<TARGET_FILE:vaz>)
  endforeach()
  add_test(NAME script_check_cli COMMAND bash ${CMAKE_SOURCE_DIR}/tests/e2e/script_check_cli.sh $<TARGET_FILE:vaz>)
  # The console tool's failure table and its usage text in the README.
  add_test(NAME cli_failures COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/cli/failures.py $<TARGET_FILE:vaz>)
  add_test(NAME cli_conventions COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/cli/conventions.py $<TARGET_FILE:vaz>)
  add_test(NAME cli_readme_usage COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/cli/readme_usage.py
           ${CMAKE_SOURCE_DIR}/README.md $<TARGET_FILE:vaz>)
endif()
