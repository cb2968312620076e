# The filtered resize's kernels in-process (Google Benchmark); the whole-process
# comparison with vips and ImageMagick is run-resize-bench.sh.
find_package(benchmark REQUIRED)
add_executable(resize_bench ${CMAKE_CURRENT_LIST_DIR}/resize_bench.cpp)
target_link_libraries(resize_bench PRIVATE tavorn_core benchmark::benchmark)
