// The start request of one event: its command text, its STARTDATA, its bounds.
#include "pm/pmtest.h"
#include "scheduler/launch.h"

#include "no_session_bus.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// snprintf cuts each text to its field and terminates it, so the three texts set here end inside
// their fields. Tests of full, unterminated fields use memset instead.
EventRecord MakeRecord(const char* name, const char* program, const char* parameters) {
    EventRecord r;
    memset(&r, 0, sizeof(r));
    snprintf(r.name, sizeof(r.name), "%s", name);
    snprintf(r.program, sizeof(r.program), "%s", program);
    snprintf(r.parameters, sizeof(r.parameters), "%s", parameters);
    return r;
}

struct InputsCase {
    const char* name;
    const char* program;
    const char* parameters;
    // The expected text is " /C ", the program and, when the parameters are not empty, one blank
    // and the parameters. An empty program with -v thus gives two blanks, the one after /C and the
    // separator.
    const char* inputs;
};

// clang-format off
const InputsCase kInputsCases[] = {
    {"empty parameters: no trailing blank", "backup.sh", "", " /C backup.sh"},
    {"with parameters", "backup.sh", "--all /home", " /C backup.sh --all /home"},
    {"parameters of blanks are kept", "backup.sh", "   ", " /C backup.sh    "},
    {"program with blanks is not quoted", "my tool.sh", "x", " /C my tool.sh x"},
    {"empty program", "", "", " /C "},
    {"empty program with parameters", "", "-v", " /C  -v"},
    {"shell text passes untouched", "echo \"a  b\" > 'out file';", "$HOME `x`", " /C echo \"a  b\" > 'out file'; $HOME `x`"},
    {"UTF-8 passes byte for byte", "cat /srv/Z\xC3\xBCrich/\xE6\x97\xA5.txt", "\xF0\x9F\x98\x80",
     " /C cat /srv/Z\xC3\xBCrich/\xE6\x97\xA5.txt \xF0\x9F\x98\x80"},
    {"bytes of another encoding pass as they are", "ls caf\xE9", "\xFC", " /C ls caf\xE9 \xFC"},
};
// clang-format on

TEST(BuildCommandInputs, Table) {
    for (const InputsCase& c : kInputsCases) {
        SCOPED_TRACE(c.name);
        EventRecord r = MakeRecord("Name", c.program, c.parameters);
        CHAR inputs[CCH_INPUTS];
        memset(inputs, '#', sizeof(inputs));
        BuildCommandInputs(r, inputs);
        EXPECT_STREQ(inputs, c.inputs);
    }
}

TEST(BuildCommandInputs, FieldsWithoutTerminatorAreReadOnlyToTheirWidth) {
    EventRecord r;
    memset(&r, 0, sizeof(r));
    // Filling both fields to the last byte leaves them no terminator, so reading by string length
    // would run past their ends, and the X behind parameters would show up. The expected text is 4
    // + 256 + 1 + 64 = 325 bytes, and CCH_INPUTS has to hold one more.
    memset(r.program, 'p', sizeof(r.program));
    memset(r.parameters, 'q', sizeof(r.parameters));
    memset(r.startText, 'X', sizeof(r.startText));  // the byte after parameters
    CHAR inputs[CCH_INPUTS];
    BuildCommandInputs(r, inputs);
    std::string expected = " /C " + std::string(256, 'p') + " " + std::string(64, 'q');
    EXPECT_EQ(std::string(inputs), expected);
}

// The texts are copied during the call, because the pointers in sd lead to storage of the launcher
// that may be gone once it returns. After capture those pointers may be compared with null but not
// followed.
struct CapturedStart {
    STARTDATA sd;
    std::string title;
    std::string programName;
    std::string inputs;
};

// The starter set here takes the place of a real start: LaunchEvent builds its request, the lambda
// records it, and nothing is run. Each request that gets this far adds one entry to starts, so an
// empty list means the launch was refused earlier.
class LaunchTest : public ::testing::Test {
protected:
    std::vector<CapturedStart> starts;
    NoSessionBus noSessionBus;  // a failed start notifies

    void SetUp() override {
        memset(&event_info, 0, sizeof(event_info));
        PmSetSessionStarter([this](const STARTDATA& sd) {
            CapturedStart c;
            c.sd = sd;
            c.title = sd.PgmTitle ? sd.PgmTitle : "(null)";
            c.programName = sd.PgmName ? sd.PgmName : "(null)";
            c.inputs = sd.PgmInputs ? sd.PgmInputs : "(null)";
            starts.push_back(c);
            // An error leaves no session to follow and takes the launcher down its path for failed
            // starts, which is why the fixture holds a NoSessionBus.
            return (APIRET)ERROR_FILE_NOT_FOUND;
        });
    }

    // The lambda holds this fixture's address, so it has to go before the fixture is destroyed.
    void TearDown() override { PmSetSessionStarter(nullptr); }
};

TEST_F(LaunchTest, RequestSetsEveryStartDataField) {
    event_info.eventCount = 2;
    // Slot 0 stays empty and slot 1 is launched, so the title and command also prove that the
    // index is used.
    event_info.events[1] = MakeRecord("Nightly backup", "/usr/bin/backup", "--quiet");
    LaunchEvent(1);
    ASSERT_EQ(starts.size(), 1u);
    const STARTDATA& sd = starts[0].sd;
    EXPECT_EQ(sd.Length, sizeof(STARTDATA));
    EXPECT_EQ(sd.Related, SSF_RELATED_INDEPENDENT);
    EXPECT_EQ(sd.FgBg, SSF_FGBG_FORE);
    EXPECT_EQ(sd.TraceOpt, SSF_TRACEOPT_NONE);
    EXPECT_EQ(starts[0].title, "Nightly backup");
    EXPECT_EQ(starts[0].programName, "CMD.EXE");
    EXPECT_EQ(starts[0].inputs, " /C /usr/bin/backup --quiet");
    EXPECT_EQ(sd.TermQ, nullptr);
    EXPECT_EQ(sd.Environment, nullptr);
    EXPECT_EQ(sd.InheritOpt, SSF_INHERTOPT_SHELL);
    EXPECT_EQ(sd.SessionType, SSF_TYPE_DEFAULT);
    EXPECT_EQ(sd.IconFile, nullptr);
    EXPECT_EQ(sd.PgmHandle, 0u);
    EXPECT_EQ(sd.PgmControl, SSF_CONTROL_VISIBLE);
    EXPECT_EQ(sd.InitXPos, 0);
    EXPECT_EQ(sd.InitYPos, 0);
    EXPECT_EQ(sd.InitXSize, 0);
    EXPECT_EQ(sd.InitYSize, 0);
    EXPECT_EQ(sd.Reserved, 0);
    EXPECT_NE(sd.ObjectBuffer, nullptr);
    EXPECT_EQ(sd.ObjectBuffLen, (ULONG)CB_OBJECTBUFFER);
}

TEST_F(LaunchTest, RequestIsBuiltAfreshOverGarbage) {
    EventRecord r = MakeRecord("Short", "prog", "");
    LaunchRequest request;
    // A field the builder left out would keep its A5 bytes, so the zero and null checks below
    // prove that those fields are written.
    memset(&request, 0xA5, sizeof(request));
    BuildLaunchRequest(r, &request);
    EXPECT_STREQ(request.szTitle, "Short");
    EXPECT_STREQ(request.szProgramName, "CMD.EXE");
    EXPECT_STREQ(request.szInputs, " /C prog");
    // The pointers lead into the request itself, so it has to stay in place and alive until the
    // start has been made; a plain copy would still point into the old one.
    EXPECT_EQ(request.sd.PgmTitle, request.szShownTitle);
    EXPECT_STREQ(request.szShownTitle, "Short");
    EXPECT_EQ(request.sd.PgmName, request.szProgramName);
    EXPECT_EQ(request.sd.PgmInputs, request.szInputs);
    EXPECT_EQ(request.sd.ObjectBuffer, request.achObjectBuffer);
    EXPECT_EQ(request.sd.PgmControl, 0);
    EXPECT_EQ(request.sd.InitXSize, 0);
    EXPECT_EQ(request.sd.Reserved, 0);
    EXPECT_EQ(request.sd.TermQ, nullptr);
}

TEST_F(LaunchTest, NameWithoutTerminatorBecomesA31ByteTitle) {
    event_info.eventCount = 1;
    memset(event_info.events[0].name, 'N', sizeof(event_info.events[0].name));
    memset(event_info.events[0].program, 'p', sizeof(event_info.events[0].program));
    memset(event_info.events[0].parameters, 'q', sizeof(event_info.events[0].parameters));
    LaunchEvent(0);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].title, std::string(31, 'N'));
    EXPECT_EQ(starts[0].inputs.size(), 4u + 256 + 1 + 64);
}

// An index has to be at least 0 and below both eventCount and the table size. A count of 400 shows
// the second bound: slot 249 starts, 250 does not.
TEST_F(LaunchTest, IndexOutsideTheEventsInUseStartsNothing) {
    struct IndexCase {
        const char* name;
        LONG eventCount;
        LONG index;
        bool starts;
    };
    const IndexCase cases[] = {
        {"first", 3, 0, true},
        {"last in use", 3, 2, true},
        {"negative", 3, -1, false},
        {"at eventCount", 3, 3, false},
        {"free slot inside the table", 3, 249, false},
        {"past the table", 3, 250, false},
        {"most negative", 3, INT_MIN, false},
        {"largest", 3, INT_MAX, false},
        {"count above the table, last slot", 400, 249, true},
        {"count above the table, past it", 400, 250, false},
        {"negative count", -1, 0, false},
    };
    // All slots hold a startable job, so a refusal comes from the index and not from an empty
    // program.
    for (int i = 0; i < MAX_EVENTS; i++) event_info.events[i] = MakeRecord("Job", "true", "");
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        starts.clear();
        event_info.eventCount = c.eventCount;
        LaunchEvent(c.index);
        EXPECT_EQ(starts.size(), c.starts ? 1u : 0u);
    }
}

// The flag byte counts once ClaimReservedBytes has been called on the table. Without that, 0xFF is
// taken as foreign data, and the session stays visible although the quiet bit is set.
TEST_F(LaunchTest, QuietEventStartsAsAnInvisibleSessionOnlyUnderTheSignature) {
    struct QuietCase {
        const char* name;
        bool signed_;
        BYTE flags;
        USHORT control;
    };
    const QuietCase cases[] = {
        {"quiet", true, REC_QUIET, SSF_CONTROL_INVISIBLE},
        {"quiet and paused", true, REC_QUIET | REC_PAUSED, SSF_CONTROL_INVISIBLE},
        {"paused only", true, REC_PAUSED, SSF_CONTROL_VISIBLE},
        {"no flags", true, 0, SSF_CONTROL_VISIBLE},
        {"another program's byte, unsigned", false, 0xFF, SSF_CONTROL_VISIBLE},
    };
    void (*const launches[])(LONG) = {LaunchEvent, LaunchEventLate, LaunchEventByHand};
    for (const QuietCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: a later memset would wipe out the claim, and assigning the record
        // zeroes its reserved bytes, so the flags go in after it.
        memset(&event_info, 0, sizeof(event_info));
        if (c.signed_) ClaimReservedBytes(&event_info);
        event_info.eventCount = 1;
        event_info.events[0] = MakeRecord("Every minute", "true", "");
        event_info.events[0].recordReserved[REC_FLAGS] = c.flags;
        for (auto launch : launches) {
            starts.clear();
            launch(0);
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0].sd.PgmControl, c.control);
        }
    }
}

}  // namespace
