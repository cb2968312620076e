tavorn_add_test(NAME png_codec_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_codec_test.cpp
  LIBS tavorn_core tavorn_test_support ZLIB::ZLIB)
tavorn_add_test(NAME jpeg_codec_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/jpeg_codec_test.cpp
  LIBS tavorn_core tavorn_test_support)
tavorn_add_test(NAME gif_codec_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gif_codec_test.cpp
  LIBS tavorn_core tavorn_test_support)
