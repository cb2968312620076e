tavorn_add_test(NAME picture_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_model_test.cpp
  LIBS tavorn_core tavorn_test_support)
# Codec groups keep their own lists.
foreach(f bmp_pcx png_gif_jpeg)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${f}.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/${f}.cmake)
  endif()
endforeach()
