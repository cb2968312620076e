# BMP, PCX and ICO codecs.
tavorn_add_test(NAME bmp_codec_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bmp_codec_test.cpp
  LIBS tavorn_core tavorn_test_support)
tavorn_add_test(NAME pcx_codec_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pcx_codec_test.cpp
  LIBS tavorn_core tavorn_test_support)
tavorn_add_test(NAME ico_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ico_test.cpp
  LIBS tavorn_core tavorn_test_support)
tavorn_add_test(NAME bmp_pcx_damage_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bmp_pcx_damage_test.cpp
  LIBS tavorn_core tavorn_test_support)
