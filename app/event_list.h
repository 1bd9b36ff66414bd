// event_list.h: the events as an aligned text table, for --list.
#pragma once

#include "store/event_table.h"

#include <string>

// Columns a terminal gives the UTF-8 text: two for a wide character, one for an
// invalid byte, none for a combining mark.
int TextColumns(const std::string& text);
// One line of titles, then one line for each event in use, columns padded to
// their widest text. Control characters of a damaged file show as "?". "Next" counts
// from nowMinute of a day of the given weekday (0 = Sunday). With
// fRunStateFromFile, the "Ran" and "Last" titles are marked "*" and a last line
// says that they are the file's.
std::string FormatEventList(const EventTable& table, LONG nowMinute, LONG weekday, bool fRunStateFromFile = true);
