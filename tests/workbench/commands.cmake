# The main window's commands and the start-up that wires the settings window in.
tavorn_add_test(NAME commands_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mainwin_fixture.cpp
          ${CMAKE_CURRENT_LIST_DIR}/commands_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/commands_startup_test.cpp
  LIBS tavorn_windows tavorn_test_support
  QT)

# The real program as a child process, driven through XTEST.
if(X11_FOUND)
tavorn_add_test(NAME commands_program_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/commands_program_test.cpp
  LIBS tavorn_windows tavorn_test_support ${CMAKE_DL_LIBS}
  QT)
target_compile_definitions(commands_program_test PRIVATE TAVORN_IMAGE_PATH="$<TARGET_FILE:tavorn-image>")
target_link_libraries(commands_program_test PRIVATE X11::X11)
add_dependencies(commands_program_test tavorn-image)
endif()
