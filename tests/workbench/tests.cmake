tavorn_add_test(NAME workbench_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_rules_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/folders_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/jpeg_generation_test.cpp
  LIBS tavorn_core tavorn_test_support)

tavorn_add_test(NAME cli_compare_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_compare_test.cpp
  LIBS tavorn_core tavorn_test_support)
add_dependencies(cli_compare_test tavorn)

# The main window's tests are listed apart.
if(NOT TAVORN_CORE_ONLY)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/mainwin.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/mainwin.cmake)
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/commands.cmake OPTIONAL)
endif()
