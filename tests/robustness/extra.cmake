# Robustness: the configuration-file fuzzer (clang only), the fault matrix of every
# save, a simulated week of the real main window and the load of 250 due events.

add_subdirectory(${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)

enable_language(C)

set(ROBUST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/robustness)

add_executable(robust_driver ${ROBUST_DIR}/driver.cpp)
target_link_libraries(robust_driver PRIVATE tavorine_lib res pm ${CMAKE_DL_LIBS})

add_library(faultshim MODULE ${ROBUST_DIR}/faultshim.c)
target_link_libraries(faultshim PRIVATE ${CMAKE_DL_LIBS})

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# A sanitized driver runs under LD_PRELOAD too; the runtime then comes second.
set(ROBUST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

add_test(NAME robustness_fault_matrix
  COMMAND ${Python3_EXECUTABLE} ${ROBUST_DIR}/fault_matrix.py
    --driver $<TARGET_FILE:robust_driver> --shim $<TARGET_FILE:faultshim>
    --work ${CMAKE_CURRENT_BINARY_DIR}/robustness-faults
    --report ${CMAKE_CURRENT_BINARY_DIR}/fault-matrix.md)
set(ROBUST_TESTS robustness_fault_matrix)
foreach(name week load)
  if(EXISTS ${ROBUST_DIR}/${name}.py)
    add_test(NAME robustness_${name}
      COMMAND ${Python3_EXECUTABLE} ${ROBUST_DIR}/${name}.py
        --driver $<TARGET_FILE:robust_driver> --work ${CMAKE_CURRENT_BINARY_DIR}/robustness-${name})
    list(APPEND ROBUST_TESTS robustness_${name})
  endif()
endforeach()
# The fault matrix runs for a minute or more: begun first, it does not set the end.
set_tests_properties(${ROBUST_TESTS} PROPERTIES ENVIRONMENT "${ROBUST_ENV}" TIMEOUT 900 COST 100)
# Without root there are no tmpfs mounts and no second user: skipped, not passed.
set_tests_properties(robustness_fault_matrix PROPERTIES SKIP_RETURN_CODE 77)

# The real program across midnight under libfaketime. libfaketime is preloaded
# ahead of everything, which a sanitized program does not take; so not there.
if(NOT TAVORINE_SANITIZE)
  add_test(NAME robustness_midnight_faketime
    COMMAND ${Python3_EXECUTABLE} ${ROBUST_DIR}/midnight_faketime.py
      --program $<TARGET_FILE:tavorine> --work ${CMAKE_CURRENT_BINARY_DIR}/robustness-midnight)
  set_tests_properties(robustness_midnight_faketime PROPERTIES TIMEOUT 300 COST 100)
endif()
