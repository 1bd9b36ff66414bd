# The process's life: start-up faults, end signals, one Tavorine per directory, the command line.
tavorine_e2e(life_e2e.py
  Signals.test_each_end_signal
  Signals.test_signal_ends_the_start_up_box
  Signals.test_signal_ends_the_open_editor_without_saving
  Signals.test_signal_during_delete_confirmation_deletes_nothing
  OneInstance.test_second_start_behind_another_window_and_minimized
  OneInstance.test_kill_9_leaves_no_stale_lock
  OneInstanceWithTray.test_hidden_in_the_tray
  OneInstanceWithTray.test_show_starts_one_shown
  CommandLine.test_list_prints_the_table_without_a_display
  CommandLine.test_list_beside_a_running_one
  CommandLine.test_version_help_and_unknown_options
  StartUpFaults.test_unreachable_display
  StartUpFaults.test_platform_plugin_that_does_not_load
  StartUpFaults.test_too_few_descriptors
  StartUpFaults.test_display_goes_away)
