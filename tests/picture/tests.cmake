tavorn_add_test(NAME picture_model_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_model_test.cpp
  LIBS tavorn_core tavorn_test_support)
