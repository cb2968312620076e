# Whole-process codec benchmark: reads a PPM, writes JPEG, PNG or GIF the way
# the program does. run-picture-bench.sh times it beside cjpeg and ImageMagick.
add_executable(tavorn-picture-bench ${CMAKE_CURRENT_LIST_DIR}/picture_bench.cpp)
target_link_libraries(tavorn-picture-bench PRIVATE tavorn_core)
