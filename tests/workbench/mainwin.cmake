# Main window tests: the real window under Xvfb.
tavorn_add_test(NAME mainwin_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwin_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mainwin_compare_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mainwin_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mainwin_startup_test.cpp
  LIBS tavorn_windows tavorn_test_support
  QT)

# The real program as a child process: unexpected failures and erro.log.
# Driven through XTEST, so it needs Xlib.
if(X11_FOUND)
tavorn_add_test(NAME mainwin_program_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwin_program_test.cpp
  LIBS tavorn_windows tavorn_test_support ${CMAKE_DL_LIBS}
  QT)
target_compile_definitions(mainwin_program_test PRIVATE TAVORN_IMAGE_PATH="$<TARGET_FILE:tavorn-image>")
target_link_libraries(mainwin_program_test PRIVATE X11::X11)
add_dependencies(mainwin_program_test tavorn-image)
endif()
