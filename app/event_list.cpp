// event_list.cpp: the events as an aligned text table, for --list.
#include "app/event_list.h"

#include "scheduler/scheduler.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <locale.h>
#include <vector>

namespace {

// A field's text up to its terminator or its end, whichever comes first.
template <size_t N>
std::string Field(const CHAR (&field)[N]) {
    // Escape sequences from a damaged file must not reach the terminal: control
    // bytes (C0, DEL, C1) are shown as \xHH, as the run log shows them.
    return PmInertText(std::string_view(field, strnlen(field, N)), false);
}

std::string DaysOf(const EventRecord& e) {
    std::string days = Field(e.dayText);
    return days.empty() ? days : days.substr(1);  // the stored text opens with a blank
}

std::string RepeatOf(const EventRecord& e) {
    if (e.repeatFlag != 'Y' && e.repeatFlag != 'y') return "-";
    return std::to_string(e.repeatMinutes) + " min";
}

std::string CommandOf(const EventRecord& e) {
    std::string command = Field(e.program);
    std::string parameters = Field(e.parameters);
    if (!parameters.empty()) command += " " + parameters;
    return command;
}

// The clock the "Next" column counts from.
struct LISTCLOCK {
    LONG nowMinute;
    LONG weekday;
    const EventTable* table;
};

std::string NextOf(const EventRecord& e, const LISTCLOCK& clock) {
    if (IsEventPaused(*clock.table, e)) return TEXT_PAUSED;
    CHAR text[CCH_NEXTRUN];
    FormatNextRunText(ComputeNextRun(e, clock.nowMinute, clock.weekday, KnownRepeatEnd(*clock.table, e)), clock.weekday,
                      text);
    return text;
}

// The last minute a repeat starts in each day; "-" for none, and for a one-shot event.
std::string UntilOf(const EventRecord& e, const LISTCLOCK& clock) {
    LONG end = KnownRepeatEnd(*clock.table, e);
    if (end == REPEAT_NO_END || (e.repeatFlag != 'Y' && e.repeatFlag != 'y')) return "-";
    char text[24];  // room for any int: no truncation to reason about
    snprintf(text, sizeof(text), "%02d:%02d", (int)(end / 60), (int)(end % 60));
    return text;
}

struct LISTCOLUMN {
    const char* pszTitle;
    std::string (*pfnText)(const EventRecord& e, const LISTCLOCK& clock);
    bool fRunState = false;  // what the running program keeps, which the file may hold stale
};

// The run state read from the file is marked, since a running Tavorine's may differ.
const char kFromFileMark[] = "*";
const char kFromFileNote[] = "* Ran and Last as TAVORINE.CFG holds them; a running Tavorine keeps its own.\n";

const LISTCOLUMN kColumns[] = {
    {"Name", [](const EventRecord& e, const LISTCLOCK&) { return Field(e.name); }},
    {"SMTWTFS", [](const EventRecord& e, const LISTCLOCK&) { return DaysOf(e); }},
    {"Time", [](const EventRecord& e, const LISTCLOCK&) { return Field(e.startText); }},
    {"Repeat", [](const EventRecord& e, const LISTCLOCK&) { return RepeatOf(e); }},
    {"Until", UntilOf},
    {"Ran", [](const EventRecord& e, const LISTCLOCK&) { return Field(e.ranFlag); }, true},
    {"Last", [](const EventRecord& e, const LISTCLOCK&) { return Field(e.lastRunText); }, true},
    {"Next", NextOf},
    {"Quiet", [](const EventRecord& e,
                 const LISTCLOCK& clock) { return std::string(IsEventQuiet(*clock.table, e) ? "Y" : "N"); }},
    {"Program", [](const EventRecord& e, const LISTCLOCK&) { return CommandOf(e); }},
};
const size_t kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

}  // namespace

int TextColumns(const std::string& text) {
    // Wide characters are the locale's knowledge; C.UTF-8 has it whatever the user's locale.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    locale_t previous = utf8 ? uselocale(utf8) : (locale_t)0;
    int columns = 0;
    std::mbstate_t state{};
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        wchar_t wc;
        size_t n = utf8 ? std::mbrtowc(&wc, p, left, &state) : (size_t)-1;
        if (n == (size_t)-1 || n == (size_t)-2 || n == 0) {
            // Without the locale, every byte that does not continue a character counts one.
            if (utf8 || ((unsigned char)*p & 0xC0) != 0x80) columns += 1;
            state = std::mbstate_t{};
            p++;
            left--;
            continue;
        }
        int w = wcwidth(wc);
        columns += w < 0 ? 1 : w;
        p += n;
        left -= n;
    }
    if (utf8) uselocale(previous);
    return columns;
}

std::string FormatEventList(const EventTable& table, LONG nowMinute, LONG weekday, bool fRunStateFromFile) {
    const LISTCLOCK clock = {nowMinute, weekday, &table};
    LONG count = EventsInUse(table);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> titles;
    for (const LISTCOLUMN& c : kColumns) {
        std::string title = c.pszTitle;
        if (fRunStateFromFile && c.fRunState) title += kFromFileMark;
        titles.push_back(title);
    }
    rows.push_back(titles);
    for (LONG i = 0; i < count; i++) {
        std::vector<std::string> row;
        for (const LISTCOLUMN& c : kColumns) row.push_back(c.pfnText(table.events[i], clock));
        rows.push_back(row);
    }
    std::vector<int> widths(kColumnCount, 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < kColumnCount; c++) widths[c] = std::max(widths[c], TextColumns(row[c]));
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < kColumnCount; c++) {
            line += row[c];
            if (c + 1 < kColumnCount) line += std::string(size_t(widths[c] - TextColumns(row[c]) + 2), ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    if (fRunStateFromFile) out += kFromFileNote;
    if (IsPauseAllOn(table)) out += std::string(TEXT_PAUSEDALL) + " (\"Pause all events\").\n";
    return out;
}
