tavorn_add_test(NAME cli_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_test.cpp
  LIBS tavorn_core tavorn_test_support)
# The test runs the built program.
add_dependencies(cli_test tavorn)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/png_gif.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/png_gif.cmake)
endif()
