# Workbench: Qt-free start-up rules, folders and JPEG generation.
list(APPEND TAVORN_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/startup_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_generation.cpp
)
# The main window's files are listed apart.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/mainwin.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/mainwin.cmake)
endif()
