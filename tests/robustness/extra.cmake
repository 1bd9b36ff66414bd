# Robustness: the configuration-file fuzzer (clang only), the fault matrix of every
# save, a simulated week of the real main window and the load of 250 due events.

add_subdirectory(${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)
