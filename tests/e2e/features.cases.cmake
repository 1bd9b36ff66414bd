# "Run now", pausing, quiet events and repeats that end, on the real program.
tavorine_e2e(features_e2e.py
  RunNow.test_menu_item_and_context_menu
  Pause.test_a_paused_event_does_not_start_at_its_time
  Pause.test_pause_resume_and_pause_all_from_the_menu
  Quiet.test_a_quiet_event_passes_the_terminal_by_and_the_editor_keeps_the_box
  Until.test_a_repeat_starts_until_its_end_and_not_after
  Until.test_the_end_typed_in_the_editor_is_refused_before_the_start_then_saved)
