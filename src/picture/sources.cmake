# Picture model and codecs: Qt-free.
list(APPEND TAVORN_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/picture.cpp
)
# Codec groups: each group's own list, so the codec files can be worked on apart.
include(${CMAKE_CURRENT_LIST_DIR}/codecs_bmp_pcx.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/codecs_png_gif_jpeg.cmake)
