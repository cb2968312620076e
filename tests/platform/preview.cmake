# The picture-open dialog and its preview pane, driven for real under Xvfb.
tavorn_add_test(NAME preview_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview_test.cpp
  LIBS tavorn_platform tavorn_test_support QT)
