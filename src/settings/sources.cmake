# Settings: the config.cfg record (Qt-free) and the settings window.
list(APPEND TAVORN_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/settings_record.cpp
)
list(APPEND TAVORN_WINDOW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/config_window.cpp
)
