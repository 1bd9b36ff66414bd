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
set_tests_properties(install.desktop_user PROPERTIES LABELS e2e TIMEOUT 180)

# The cases that wait longest (real minutes, or many starts) begin first: begun
# late, as their order would have it, they alone would run on at the end. CTest's
# own measured costs take over once a build directory has run the suite.
set_tests_properties(
  e2e.Steady.test_a_start_in_steady_state_adds_no_thread_or_descriptor
  e2e.Restart.test_inside_the_window
  e2e.Restart.test_inside_the_window_with_catch_up
  e2e.Restart.test_catch_up_turned_on_then_restart
  e2e.ClockMoves.test_catch_up_forward_past_midnight_then_back
  e2e.RunLog.test_status_directory_removed_while_running_is_made_again
  e2e.RunLog.test_terminal_that_hangs_is_logged_and_notified_and_not_replaced
  e2e.Untrusted.test_file_others_can_write_runs_nothing_until_fixed
  e2e.Until.test_a_repeat_starts_until_its_end_and_not_after
  e2e.Untrusted.test_another_users_file_runs_nothing
  e2e.ClockMoves.test_catch_up_with_the_clock_set_back_to_the_day_before
  e2e.Damaged.test_random_bytes_start_nothing
  e2e.LostWindow.test_show_maps_again_a_window_openbox_never_managed
  e2e.Repeating.test_interval_one_runs_once_each_minute
  PROPERTIES COST 100)
