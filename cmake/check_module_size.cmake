# Fails the build when the module grows past its size limit: every installer
# carries the module, so its size is checked like a test, on every link.
#   cmake -DMODULE=<file> -DLIMIT=<bytes> -P check_module_size.cmake
file(SIZE "${MODULE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${MODULE} is ${size} bytes, more than the limit of ${LIMIT} bytes "
                      "(scripts/module-size shows where the bytes go)")
endif()
