list(APPEND TAVORN_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/filtered_resize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resize_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effects_pixels.cpp
)
# The resize's weights depend on every single-precision rounding: no fused multiply-adds.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/filtered_resize.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
