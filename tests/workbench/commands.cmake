# The main window's commands and the start-up that wires the settings window in.
tavorn_add_test(NAME commands_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwin_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/commands_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/commands_startup_test.cpp
  LIBS tavorn_windows tavorn_test_support
  QT)

# The real program: first start, Sair and preview.jpg.
tavorn_add_program_test(commands_program_test)
