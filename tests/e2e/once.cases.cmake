# A due event starts once, and nothing starts that the user did not write.
tavorine_e2e(once_e2e.py
  Restart.test_inside_the_window
  Restart.test_inside_the_window_with_catch_up
  Restart.test_catch_up_turned_on_then_restart
  ClockMoves.test_catch_up_forward_past_midnight_then_back
  ClockMoves.test_catch_up_with_the_clock_set_back_to_the_day_before
  Damaged.test_repeat_interval_zero_never_starts
  Damaged.test_random_bytes_start_nothing
  ForeignFile.test_byte_12_without_the_signature)
