# JPEG generation of the workbench against cjpeg + djpeg.
add_executable(generation_bench ${CMAKE_CURRENT_LIST_DIR}/generation_bench.cpp)
target_link_libraries(generation_bench PRIVATE tavorn_core)
