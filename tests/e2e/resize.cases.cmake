# A main window that grows, and keeps its size in the user's state directory: resize_e2e.py.
tavorine_e2e(resize_e2e.py
  Resizing.test_list_takes_the_room
  Resizing.test_icon_view_takes_the_room
  KeptSize.test_garbled_or_missing_file_gives_the_default_size
  KeptSize.test_larger_than_the_screen_is_clamped
  KeptSize.test_state_home_is_followed_and_other_users_links_are_not
  HiddenAtStart.test_hidden_at_start_shows_at_the_kept_size)
