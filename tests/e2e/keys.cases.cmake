tavorine_e2e(keys_e2e.py
  Keyboard.test_main_window_by_keys
  Keyboard.test_editor_by_keys
  DetailsView.test_long_texts_leave_every_column_in_sight)
