# Helpers of the store's fault tests: an LD_PRELOAD shim that makes the table's
# allocation fail, and a program that performs one real save. File operations are
# made to fail by the robustness tests' faultshim.
add_library(tavorine_nomem_shim SHARED ${CMAKE_CURRENT_SOURCE_DIR}/store/tools/nomem_shim.cpp)
# Preloaded ahead of everything, the shim must not need a sanitizer runtime itself.
target_compile_options(tavorine_nomem_shim PRIVATE -fno-sanitize=all)
target_link_options(tavorine_nomem_shim PRIVATE -fno-sanitize=all)
target_link_libraries(tavorine_nomem_shim PRIVATE ${CMAKE_DL_LIBS})

add_executable(tavorine_store_tool ${CMAKE_CURRENT_SOURCE_DIR}/store/tools/store_tool.cpp)
target_link_libraries(tavorine_store_tool PRIVATE tavorine_lib res pm)

if(TARGET store_tests)
  add_dependencies(store_tests faultshim tavorine_nomem_shim tavorine_store_tool)
  target_compile_definitions(store_tests PRIVATE
    TAVORINE_FAULT_SHIM="$<TARGET_FILE:faultshim>"
    TAVORINE_NOMEM_SHIM="$<TARGET_FILE:tavorine_nomem_shim>"
    TAVORINE_STORE_TOOL="$<TARGET_FILE:tavorine_store_tool>")
endif()
