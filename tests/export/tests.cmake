tavorn_add_test(NAME export_brightness_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brightness_test.cpp
  LIBS tavorn_core tavorn_test_support)
tavorn_add_test(NAME export_brightness_cli_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brightness_cli_test.cpp
  LIBS tavorn_core tavorn_test_support)
add_dependencies(export_brightness_cli_test tavorn)
tavorn_add_test(NAME export_encode_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_encode_test.cpp
  LIBS tavorn_core tavorn_test_support)
