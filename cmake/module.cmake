# The self-extracting module (vazsfx.sfx and vazsfx_admin.sfx), built from
# src/driver/win32 and src/ui/win32 with the resources of src/ui/resources.
file(GLOB VAZ_MODULE_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/driver/win32/*.cpp ${CMAKE_SOURCE_DIR}/src/ui/win32/*.cpp)
if(VAZ_MODULE_SOURCES)
  # placeholder: the module target is defined once its sources exist
endif()
