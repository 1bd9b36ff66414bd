# Times typed into the editor, and words on the command line: userday_e2e.py.
tavorine_e2e(userday_e2e.py
  TypedTimes.test_digits_typed_are_saved_and_an_interval_of_none_is_not
  CommandLineWords.test_a_file_passed_by_the_desktop_starts_the_window)
