tavorn_add_test(NAME crashers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crashers_test.cpp
  LIBS tavorn_core tavorn_test_support)
