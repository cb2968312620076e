tavorn_add_test(NAME workbench_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_rules_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/folders_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/jpeg_generation_test.cpp
  LIBS tavorn_core tavorn_test_support)

tavorn_add_test(NAME cli_compare_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_compare_test.cpp
  LIBS tavorn_core tavorn_test_support)
add_dependencies(cli_compare_test tavorn)

# The real program as a child process, driven through XTEST: only where Xlib is found.
function(tavorn_add_program_test name)
  if(NOT X11_FOUND)
    return()
  endif()
  tavorn_add_test(NAME ${name}
    SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.cpp
    LIBS tavorn_windows tavorn_test_support ${CMAKE_DL_LIBS}
    QT)
  target_compile_definitions(${name} PRIVATE TAVORN_IMAGE_PATH="$<TARGET_FILE:tavorn-image>")
  target_link_libraries(${name} PRIVATE X11::X11)
  add_dependencies(${name} tavorn-image)
endfunction()

# The main window's tests are listed apart.
if(NOT TAVORN_CORE_ONLY)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/mainwin.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/mainwin.cmake)
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/commands.cmake OPTIONAL)
endif()
