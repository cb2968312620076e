list(APPEND TAVORN_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/filtered_resize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resize_avx2.cpp
  ${CMAKE_CURRENT_LIST_DIR}/effects_pixels.cpp
)
