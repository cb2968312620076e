tavorn_add_test(NAME cli_export_png_gif_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_export_png_gif_test.cpp
  LIBS tavorn_core tavorn_test_support ZLIB::ZLIB)
# The test runs the built program.
add_dependencies(cli_export_png_gif_test tavorn)
