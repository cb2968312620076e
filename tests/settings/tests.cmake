tavorn_add_test(NAME settings_record_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_record_test.cpp
  LIBS tavorn_core tavorn_test_support)
if(NOT TAVORN_CORE_ONLY)
  tavorn_add_test(NAME settings_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_window_test.cpp
    LIBS tavorn_windows tavorn_test_support QT)
  tavorn_add_test(NAME platform_services_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_services_test.cpp
    LIBS tavorn_platform tavorn_test_support QT)
endif()
