# The user's text on the real program: UTF-8 stored and run byte for byte, byte
# limits, pasted control characters, bytes of another encoding kept.
tavorine_e2e(text_e2e.py
  TypedText.test_utf8_event_runs_and_titles_its_terminal
  TypedText.test_name_stops_at_31_bytes_without_cutting_a_character
  PastedText.test_paste_keeps_the_first_line_without_control_characters
  PastedText.test_middle_click_paste_of_the_primary_selection_is_filtered_too
  ForeignBytes.test_latin1_name_and_program_survive_editing_the_parameters)
