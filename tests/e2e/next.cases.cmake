# "Next", the tray's tooltip and the catch-up of missed events on the real program.
tavorine_e2e(next_e2e.py
  CatchUp.test_menu_item_by_keyboard
  CatchUp.test_late_start_with_catch_up_starts_the_missed_event_once
  CatchUp.test_late_start_without_catch_up_leaves_the_missed_event
  NextColumn.test_added_event_shows_its_next_start
  TrayToolTip.test_hovering_the_icon_shows_a_tooltip)
