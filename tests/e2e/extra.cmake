# End-to-end tests of the real program: each case starts its own Xvfb.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(E2E_CASES
  StartUp.test_missing_file_box_then_main_window
  StartUp.test_no_display_exit_status_1
  Closing.test_close_button
  Closing.test_alt_f4
  Closing.test_exit_menu_item
  AltF4WithoutWindowManager.test_accelerator_ends_program
  Running.test_added_event_runs_in_a_terminal
  Running.test_event_runs_without_a_terminal
  Running.test_day_letter_n_keeps_event_from_running
  Repeating.test_interval_one_runs_once_each_minute
  EditingThroughTheWindow.test_add_edit_delete
  StartMinimized.test_hidden_at_start_and_tray_brings_it_back
  ReadOnlyDirectory.test_user_is_told_and_nothing_is_lost)
# Cases of SCRIPT (a file beside this one), each run as its own test.
function(tavorine_e2e script)
  foreach(case ${ARGN})
    add_test(NAME e2e.${case}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/e2e/${script} ${case})
    set_tests_properties(e2e.${case} PROPERTIES
      ENVIRONMENT "TAVORINE_PROGRAM=$<TARGET_FILE:tavorine>"
      LABELS e2e TIMEOUT 180)
  endforeach()
endfunction()
tavorine_e2e(e2e.py ${E2E_CASES})

# Each further script lists its cases in a NAME.cases.cmake of its own.
file(GLOB e2e_case_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.cases.cmake)
foreach(list ${e2e_case_lists})
  include(${list})
endforeach()

add_test(NAME install.desktop_user COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/e2e/install_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install.desktop_user PROPERTIES LABELS e2e TIMEOUT 120 RUN_SERIAL TRUE)
