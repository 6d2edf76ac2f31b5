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
  configure_file(${VAZ_RES_DIR}/vazsfx.manifest.in ${MANIFEST} @ONLY)
  configure_file(${VAZ_RES_DIR}/vazsfx.rc.in ${VAZ_GEN_DIR}/vazsfx_${variant}.rc @ONLY)
endforeach()

file(GLOB VAZ_MODULE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/driver/win32/*.cpp ${CMAKE_SOURCE_DIR}/src/ui/win32/*.cpp)
if(VAZ_MODULE_SOURCES)
  foreach(variant user admin)
    if(variant STREQUAL "admin")
      set(target vazsfx_admin)
    else()
      set(target vazsfx)
    endif()
    add_executable(${target} WIN32 ${VAZ_MODULE_SOURCES} ${VAZ_GEN_DIR}/vazsfx_${variant}.rc)
    add_dependencies(${target} vaz_module_resources)
    set_source_files_properties(${VAZ_GEN_DIR}/vazsfx_${variant}.rc PROPERTIES
      OBJECT_DEPENDS "${VAZ_GEN_DIR}/strings.rc;${VAZ_GEN_DIR}/side.bmp;${VAZ_GEN_DIR}/vazsfx.ico;${VAZ_RES_DIR}/dialogs.rc")
    target_include_directories(${target} PRIVATE ${VAZ_RES_DIR} ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(${target} PRIVATE ${VAZ_WARNINGS} ${VAZ_CORE_FLAGS} -ffunction-sections
                           -fno-asynchronous-unwind-tables -fno-unwind-tables)
    target_link_libraries(${target} PRIVATE vazcore)
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s
                        -Wl,--gc-sections -mwindows)
    set_target_properties(${target} PROPERTIES SUFFIX ".sfx")
  endforeach()
endif()
