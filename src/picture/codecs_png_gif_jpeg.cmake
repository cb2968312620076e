list(APPEND TAVORN_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gif_codec.cpp
)
# The PNG row filters are plain loops the compiler vectorizes only at -O3.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/png_writer.cpp PROPERTIES COMPILE_OPTIONS "-O3")
