# The self-extracting module: vazsfx.sfx (runs as the invoking user) and
# vazsfx_admin.sfx (the same program asking for administrator rights), built
# from src/driver/win32 and src/ui/win32 with the resources of src/ui/resources.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(VAZ_RES_DIR ${CMAKE_SOURCE_DIR}/src/ui/resources)
set(VAZ_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${VAZ_GEN_DIR})

add_custom_command(
  OUTPUT ${VAZ_GEN_DIR}/vazsfx.ico ${VAZ_GEN_DIR}/side.bmp
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make_artwork.py ${VAZ_GEN_DIR}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_artwork.py)
add_custom_command(
  OUTPUT ${VAZ_GEN_DIR}/strings.rc
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/make_strings_rc.py
          ${CMAKE_SOURCE_DIR}/src/ui/strings.def ${VAZ_GEN_DIR}/strings.rc
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make_strings_rc.py ${CMAKE_SOURCE_DIR}/src/ui/strings.def)
add_custom_target(vaz_module_resources DEPENDS ${VAZ_GEN_DIR}/vazsfx.ico ${VAZ_GEN_DIR}/side.bmp
                                              ${VAZ_GEN_DIR}/strings.rc)

set(ARTWORK_DIR ${VAZ_GEN_DIR})
set(STRINGS_RC ${VAZ_GEN_DIR}/strings.rc)
foreach(variant user admin)
  if(variant STREQUAL "admin")
    set(EXECUTION_LEVEL requireAdministrator)
  else()
    set(EXECUTION_LEVEL asInvoker)
  endif()
  set(MANIFEST ${VAZ_GEN_DIR}/vazsfx_${variant}.manifest)
  # The manifest goes in without the layout between its elements.
  file(READ ${VAZ_RES_DIR}/vazsfx.manifest.in manifest_text)
  string(REGEX REPLACE ">[ \t\r\n]+<" "><" manifest_text "${manifest_text}")
  string(REGEX REPLACE "[\r\n]+[ \t]*" " " manifest_text "${manifest_text}")
  string(STRIP "${manifest_text}" manifest_text)
  string(CONFIGURE "${manifest_text}" manifest_text @ONLY)
  file(CONFIGURE OUTPUT ${MANIFEST} CONTENT "${manifest_text}" @ONLY)
  configure_file(${VAZ_RES_DIR}/vazsfx.rc.in ${VAZ_GEN_DIR}/vazsfx_${variant}.rc @ONLY)
endforeach()

file(GLOB VAZ_MODULE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/driver/win32/*.cpp ${CMAKE_SOURCE_DIR}/src/ui/win32/*.cpp)
# The module compiles the core itself, as one program optimised at link time
# for size: `vaz.exe` and the test programs link the core libraries, whose
# code and flags this leaves alone.
set(VAZ_MODULE_CORE_SOURCES)
foreach(dir ${VAZ_CORE_DIRS})
  file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp)
  list(FILTER dir_sources EXCLUDE REGEX "_posix\\.cpp$")
  list(APPEND VAZ_MODULE_CORE_SOURCES ${dir_sources})
endforeach()
# The most the module may weigh (112 KiB); the build fails above it.
set(VAZ_MODULE_SIZE_LIMIT 114688)
if(VAZ_MODULE_SOURCES)
  # Two halves: the decoders, checksums and ciphers (the speed of extraction)
  # at -Os, everything that runs once per run or per file at -Oz, the smallest.
  set(VAZ_MODULE_SPEED_SOURCES ${VAZ_MODULE_CORE_SOURCES})
  list(FILTER VAZ_MODULE_SPEED_SOURCES INCLUDE REGEX "/src/(unpack|crypto)/")
  set(VAZ_MODULE_SIZE_SOURCES ${VAZ_MODULE_CORE_SOURCES} ${VAZ_MODULE_SOURCES})
  list(FILTER VAZ_MODULE_SIZE_SOURCES EXCLUDE REGEX "/src/(unpack|crypto)/")
  add_library(vazsfx_speed OBJECT ${VAZ_MODULE_SPEED_SOURCES})
  add_library(vazsfx_objects OBJECT ${VAZ_MODULE_SIZE_SOURCES})
  # No unwind tables (nothing unwinds: no exceptions), no thread-safe guards
  # for local statics (one thread), sections per function for the linker.
  set(VAZ_MODULE_FLAGS ${VAZ_CORE_FLAGS} -ffunction-sections -fno-asynchronous-unwind-tables
      -fno-unwind-tables -fno-threadsafe-statics -flto)
  foreach(objects vazsfx_speed vazsfx_objects)
    add_dependencies(${objects} vaz_module_resources)
    target_include_directories(${objects} PRIVATE ${VAZ_RES_DIR} ${CMAKE_SOURCE_DIR}/src)
    target_compile_definitions(${objects} PRIVATE VAZ_SMALL_CODE=1 WIN32_LEAN_AND_MEAN NOMINMAX
                               _WIN32_WINNT=0x0501 WINVER=0x0501)
    target_compile_options(${objects} PRIVATE ${VAZ_WARNINGS} ${VAZ_MODULE_FLAGS})
  endforeach()
  target_compile_options(vazsfx_speed PRIVATE -Os)
  target_compile_options(vazsfx_objects PRIVATE -Oz)
  set(VAZ_MODULE_OBJECTS $<TARGET_OBJECTS:vazsfx_speed> $<TARGET_OBJECTS:vazsfx_objects>)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/driver/win32/module_runtime.cpp PROPERTIES
    COMPILE_OPTIONS "-fno-lto;-fno-builtin;-fno-tree-loop-distribute-patterns")

  # The module's own import table: the functions the objects call from every
  # Windows library but kernel32, filled at start after the library search is
  # restricted (module_main.cpp).
  string(REGEX REPLACE "g\\+\\+([^/]*)$" "gcc-nm\\1" VAZ_LTO_NM "${CMAKE_CXX_COMPILER}")
  find_program(VAZ_OBJDUMP NAMES ${CMAKE_OBJDUMP} i686-w64-mingw32-objdump REQUIRED)
  find_library(VAZ_USER32_LIBRARY user32 REQUIRED)
  get_filename_component(VAZ_IMPORT_LIBRARY_DIR ${VAZ_USER32_LIBRARY} DIRECTORY)
  set(VAZ_MODULE_IMPORTS ${VAZ_GEN_DIR}/module_imports.cpp)
  add_custom_command(
    OUTPUT ${VAZ_MODULE_IMPORTS}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/module_imports.py ${VAZ_MODULE_IMPORTS}
            ${VAZ_LTO_NM} ${VAZ_OBJDUMP} ${VAZ_IMPORT_LIBRARY_DIR} ${VAZ_MODULE_OBJECTS}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/module_imports.py ${VAZ_MODULE_OBJECTS}
    COMMAND_EXPAND_LISTS VERBATIM)
  set_source_files_properties(${VAZ_MODULE_IMPORTS} PROPERTIES COMPILE_OPTIONS "-fno-lto")

  foreach(variant user admin)
    if(variant STREQUAL "admin")
      set(target vazsfx_admin)
    else()
      set(target vazsfx)
    endif()
    add_executable(${target} WIN32 ${VAZ_MODULE_OBJECTS} ${VAZ_MODULE_IMPORTS}
                   ${VAZ_GEN_DIR}/vazsfx_${variant}.rc)
    add_dependencies(${target} vaz_module_resources)
    set_source_files_properties(${VAZ_GEN_DIR}/vazsfx_${variant}.rc PROPERTIES
      OBJECT_DEPENDS "${VAZ_GEN_DIR}/strings.rc;${VAZ_GEN_DIR}/side.bmp;${VAZ_GEN_DIR}/vazsfx.ico;${VAZ_RES_DIR}/dialogs.rc")
    target_include_directories(${target} PRIVATE ${VAZ_RES_DIR} ${CMAKE_SOURCE_DIR}/src)
    # No C runtime and no compiler helper library: the entry point is the
    # module's own, and the few library routines it calls (memory and string
    # functions, 64-bit division, stack probing) are in module_runtime.cpp. One link-time partition: the cross
    # compiler's partitioned link fails on this program, and one partition is
    # also the smallest. The header keeps relocations for address space layout
    # randomisation and says DEP, ASLR and terminal-server awareness.
    target_link_options(${target} PRIVATE -nostdlib -s -Wl,--gc-sections -mwindows
                        -Wl,--entry=_ModuleEntry@0 -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware
                        ${VAZ_MODULE_FLAGS} -Os -flto-partition=none
                        -Wl,-Map,${CMAKE_BINARY_DIR}/${target}.map)
    # kernel32 is the one library of the PE import table; uuid holds the
    # interface identifiers (data, no library to load).
    target_link_libraries(${target} PRIVATE kernel32 uuid)
    set_target_properties(${target} PROPERTIES SUFFIX ".sfx")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${target}> -DLIMIT=${VAZ_MODULE_SIZE_LIMIT}
              -P ${CMAKE_SOURCE_DIR}/cmake/check_module_size.cmake
      VERBATIM)
  endforeach()
endif()
