# Warnings and the language level shared by every target.
add_library(tavorn_options INTERFACE)
target_compile_features(tavorn_options INTERFACE cxx_std_20)
target_compile_options(tavorn_options INTERFACE -Wall -Wextra -Wno-unused-parameter)
if(TAVORN_SANITIZE)
  target_compile_options(tavorn_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(tavorn_options INTERFACE -fsanitize=address,undefined)
endif()
if(TAVORN_FUZZ)
  # Coverage for libFuzzer in every object; only the fuzzers link its main.
  target_compile_options(tavorn_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

find_package(GTest REQUIRED)

# tavorn_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [QT])
# QT tests get a main that creates a QApplication and run on an X server of their own.
function(tavorn_add_test)
  cmake_parse_arguments(T "QT" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE tavorn_options GTest::gtest ${T_LIBS})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE tavorn_qt_test_main Qt6::Test)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    TAVORN_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    TAVORN_CRASHERS_DIR="${PROJECT_SOURCE_DIR}/tests/crashers"
    TAVORN_CLI_PATH="$<TARGET_FILE_DIR:tavorn>/tavorn")
  if(T_QT)
    # Each window test gets an X server of its own (see own-display.sh).
    add_test(NAME ${T_NAME} COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/own-display.sh $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 600)
  if(T_QT)
    # Window tests: the sanitizer stage runs them again with `ctest -L window`,
    # after building only them (target window_tests; the explorer's tests run the CLI).
    set_tests_properties(${T_NAME} PROPERTIES LABELS window)
    if(NOT TARGET window_tests)
      add_custom_target(window_tests)
      add_dependencies(window_tests tavorn)
    endif()
    add_dependencies(window_tests ${T_NAME})
  endif()
endfunction()

# tavorn_add_program_test(name LIBS ...): the real program as a child process,
# driven through XTEST; only where Xlib is found.
function(tavorn_add_program_test name)
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  if(NOT X11_FOUND)
    return()
  endif()
  tavorn_add_test(NAME ${name}
    SOURCES ${name}.cpp
    LIBS tavorn_test_support ${P_LIBS} ${CMAKE_DL_LIBS}
    QT)
  target_compile_definitions(${name} PRIVATE TAVORN_IMAGE_PATH="$<TARGET_FILE:tavorn-image>")
  target_link_libraries(${name} PRIVATE X11::X11)
  add_dependencies(${name} tavorn-image)
endfunction()
