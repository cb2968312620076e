# Precompiled headers for the targets where parsing dominates: the window code
# (Qt's headers are most of each file's compile) and the tests (GoogleTest).
# Each set is compiled once, in a holder library, and reused by every target
# that has the same flags; tavorn_core, whose files set their own options per
# file, is left alone.

set(_tavorn_std_headers <algorithm> <atomic> <cstdint> <cstring> <filesystem> <fstream>
  <functional> <memory> <optional> <string> <vector>)
set(_tavorn_qt_headers <QApplication> <QCheckBox> <QDir> <QFile> <QFileInfo> <QImage>
  <QLabel> <QLineEdit> <QMouseEvent> <QPainter> <QPointer> <QPushButton> <QScreen>
  <QString> <QTimer> <QToolButton> <QWidget>)

function(_tavorn_pch_holder name)
  cmake_parse_arguments(H "" "" "LIBS;HEADERS" ${ARGN})
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/cmake/pch/empty.cpp)
  target_link_libraries(${name} PRIVATE tavorn_options ${H_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTORCC OFF EXCLUDE_FROM_ALL ON)
  target_precompile_headers(${name} PRIVATE ${H_HEADERS})
endfunction()

# All targets defined in DIR and below.
function(_tavorn_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tavorn_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tavorn_use_precompiled_headers)
  _tavorn_pch_holder(tavorn_pch_test LIBS GTest::gtest HEADERS <gtest/gtest.h> ${_tavorn_std_headers})
  if(NOT TAVORN_CORE_ONLY)
    _tavorn_pch_holder(tavorn_pch_qt LIBS Qt6::Widgets HEADERS ${_tavorn_qt_headers} ${_tavorn_std_headers})
    # Without <QTest>: Qt Test defines macros per folder (QT_TESTCASE_SOURCEDIR),
    # which would make one precompiled copy of it unusable for the others.
    _tavorn_pch_holder(tavorn_pch_qt_test LIBS Qt6::Widgets GTest::gtest
      HEADERS <gtest/gtest.h> ${_tavorn_qt_headers} ${_tavorn_std_headers})
  endif()

  _tavorn_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    if(t MATCHES "^tavorn_pch_")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    get_target_property(libs ${t} LINK_LIBRARIES)
    get_target_property(moc ${t} AUTOMOC)
    # Only our own targets (built with the shared flags, and for Qt linking the
    # widgets through the platform layer) can reuse a holder.
    if(NOT libs OR NOT libs MATCHES "(^|;)tavorn_")
      continue()
    endif()
    set(gtest OFF)
    if("GTest::gtest" IN_LIST libs)
      set(gtest ON)
    endif()
    # The Qt set only for targets that link Qt through one of our window libraries;
    # a Qt-free program on the core alone cannot compile Qt's headers.
    set(qtlibs ${libs})
    list(FILTER qtlibs INCLUDE REGEX "^tavorn_")
    list(REMOVE_ITEM qtlibs tavorn_core tavorn_options)
    if(gtest AND moc AND NOT TAVORN_CORE_ONLY)
      target_precompile_headers(${t} REUSE_FROM tavorn_pch_qt_test)
    elseif(gtest)
      target_precompile_headers(${t} REUSE_FROM tavorn_pch_test)
    elseif(moc AND qtlibs AND NOT TAVORN_CORE_ONLY AND NOT t STREQUAL "tavorn_core")
      target_precompile_headers(${t} REUSE_FROM tavorn_pch_qt)
    endif()
  endforeach()
endfunction()
