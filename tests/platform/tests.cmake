if(NOT TAVORN_CORE_ONLY)
  tavorn_add_test(NAME platform_workbench_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyboard_light_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tv_animator_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/error_log_test.cpp
    LIBS tavorn_platform tavorn_test_support QT)

  # A tiny program whose event handler throws: the handler must end it for real.
  add_executable(error_handler_child ${CMAKE_CURRENT_LIST_DIR}/error_handler_child.cpp)
  target_link_libraries(error_handler_child PRIVATE tavorn_options tavorn_platform)
  tavorn_add_test(NAME error_handler_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_handler_test.cpp
    LIBS tavorn_test_support)
  target_compile_definitions(error_handler_test PRIVATE
    TAVORN_ERROR_CHILD="$<TARGET_FILE:error_handler_child>")
  add_dependencies(error_handler_test error_handler_child)
  include(${CMAKE_CURRENT_LIST_DIR}/preview.cmake OPTIONAL)
endif()
