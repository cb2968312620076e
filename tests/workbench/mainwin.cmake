# Main window tests: the real window under Xvfb.
tavorn_add_test(NAME mainwin_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwin_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mainwin_compare_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mainwin_window_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/mainwin_startup_test.cpp
  LIBS tavorn_windows tavorn_test_support
  QT)

# The real program: unexpected failures and erro.log.
tavorn_add_program_test(mainwin_program_test)
