# The user's font and colours through qt6ct: layout_e2e.py.
tavorine_e2e(layout_e2e.py
  FontSizes.test_9_points
  FontSizes.test_12_points
  FontSizes.test_14_points
  DarkPalette.test_coloured_buttons_keep_readable_text)
