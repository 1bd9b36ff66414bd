# Helpers of the store's fault tests: two LD_PRELOAD shims that make file operations
# or the table's allocation fail, and a program that performs one real save.
foreach(shim fault_shim nomem_shim)
  add_library(tavorine_${shim} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/store/tools/${shim}.cpp)
  # Preloaded ahead of everything, the shims must not need a sanitizer runtime themselves.
  target_compile_options(tavorine_${shim} PRIVATE -fno-sanitize=all)
  target_link_options(tavorine_${shim} PRIVATE -fno-sanitize=all)
  target_link_libraries(tavorine_${shim} PRIVATE ${CMAKE_DL_LIBS})
endforeach()

add_executable(tavorine_store_tool ${CMAKE_CURRENT_SOURCE_DIR}/store/tools/store_tool.cpp)
target_link_libraries(tavorine_store_tool PRIVATE tavorine_lib res pm)

if(TARGET store_tests)
  add_dependencies(store_tests tavorine_fault_shim tavorine_nomem_shim tavorine_store_tool)
  target_compile_definitions(store_tests PRIVATE
    TAVORINE_FAULT_SHIM="$<TARGET_FILE:tavorine_fault_shim>"
    TAVORINE_NOMEM_SHIM="$<TARGET_FILE:tavorine_nomem_shim>"
    TAVORINE_STORE_TOOL="$<TARGET_FILE:tavorine_store_tool>")
endif()
