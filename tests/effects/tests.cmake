tavorn_add_test(NAME resize_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resize_test.cpp
  LIBS tavorn_core tavorn_test_support)
target_include_directories(resize_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
tavorn_add_test(NAME effects_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_test.cpp
  LIBS tavorn_core tavorn_test_support)
tavorn_add_test(NAME effects_cli_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects_cli_test.cpp
  LIBS tavorn_core tavorn_test_support)
add_dependencies(effects_cli_test tavorn)
target_compile_options(resize_test PRIVATE -ffp-contract=off)
