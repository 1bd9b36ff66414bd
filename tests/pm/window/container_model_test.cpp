// The container's records, columns and cells without any window: no application
// is created here, so what these cover holds of the model alone.
#include "pm/window/container_model.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A record as the application lays it out behind the RECORDCORE header.
struct Rec {
    // The header has to come first: the tests cast between RECORDCORE* and Rec*, which needs both
    // at the same address.
    RECORDCORE core;
    PSZ psz;
    ULONG ul;
    HPOINTER hptr;
};
// Taken from sizeof(Rec), so padding counts too and a block is exactly one Rec long.
constexpr ULONG kExtra = sizeof(Rec) - sizeof(RECORDCORE);

// Views as the model sees them: what it told them, and a selection of their own.
struct Hooks : CnrViewHooks {
    // The calls in the order they came, a closing call marked with a slash, so one comparison
    // checks order, pairing and rows.
    std::vector<std::string> told;
    // Row numbers, not records: they do not move along when records are inserted or removed, so
    // set them after the last change.
    std::vector<size_t> selected;
    // -1 means that no row has the cursor.
    LONG current = -1;

    void BeginReset() override { told.push_back("reset"); }
    void EndReset() override { told.push_back("/reset"); }
    // Both rows are inclusive: two records placed behind row 1 are told as "insert 2-3".
    void BeginInsert(size_t first, size_t last) override {
        told.push_back("insert " + std::to_string(first) + "-" + std::to_string(last));
    }
    void EndInsert(size_t first, size_t last) override {
        told.push_back("/insert " + std::to_string(first) + "-" + std::to_string(last));
    }
    void BeginRemove(size_t row) override { told.push_back("remove " + std::to_string(row)); }
    void EndRemove() override { told.push_back("/remove"); }
    // Answers by row alone and ignores the record, so a test can tell the view's selection from
    // the record's own attribute.
    bool IsSelected(size_t row, const RECORDCORE*) const override {
        for (size_t s : selected)
            if (s == row) return true;
        return false;
    }
    LONG CurrentRow() const override { return current; }
};

class CnrModelTest : public ::testing::Test {
protected:
    CnrModel m;
    Hooks hooks;

    void SetUp() override { m.view = &hooks; }

    // n records allocated as one chain, not inserted.
    std::vector<RECORDCORE*> Alloc(ULONG n) {
        std::vector<RECORDCORE*> out;
        // The model links the blocks of one allocation through preccNextRecord and ends the chain
        // with null. The model keeps owning them; the vector only gives them an index.
        for (RECORDCORE* p = m.AllocRecord(kExtra, n); p; p = p->preccNextRecord) out.push_back(p);
        return out;
    }
    // Inserts n records, following the chain from first. order is the record to go behind, or
    // kFirst or kEnd. Returns how many records the container then holds, or 0 if it refused.
    ULONG Insert(RECORDCORE* first, ULONG n, RECORDCORE* order) {
        RECORDINSERT ri{};
        ri.cb = sizeof ri;
        ri.pRecordOrder = order;
        ri.cRecordsInsert = n;
        return m.InsertRecord(first, &ri);
    }
    // The inserted records by the letter of their place in `all`.
    std::string Order(const std::vector<RECORDCORE*>& all) const {
        std::string s;
        // The letter comes from the place in the allocation and its position from the row: "cab"
        // means that the third record allocated stands first. A record that is not in `all` adds
        // no letter.
        for (RECORDCORE* r : m.records)
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i] == r) s += char('a' + i);
        return s;
    }
};

// Position codes dressed as pointers; they are no addresses of records and must not be
// dereferenced.
const auto kEnd = PRECORDCORE_FROM_CMA(CMA_END);
const auto kFirst = PRECORDCORE_FROM_CMA(CMA_FIRST);

TEST_F(CnrModelTest, AllocatedRecordsAreZeroedChainsWithTheirExtraBytes) {
    std::vector<RECORDCORE*> r = Alloc(3);
    ASSERT_EQ(r.size(), 3u);
    for (RECORDCORE* p : r) {
        // cb gives the size of the header alone; the size of the whole block is kept in
        // recordsOwned.
        EXPECT_EQ(p->cb, sizeof(RECORDCORE));
        EXPECT_EQ(m.recordsOwned.at(p).size, sizeof(Rec));
        EXPECT_FALSE(m.recordsOwned.at(p).inserted);
        const Rec* rec = reinterpret_cast<const Rec*>(p);
        EXPECT_EQ(rec->psz, nullptr);
        EXPECT_EQ(rec->ul, 0u);
    }
    // The last extra byte is the record's; the one after it is not.
    BYTE b = 1;
    // Offsets count from the start of the header, not from the extra bytes. b starts as 1, so the
    // 0 below shows that a byte was really read.
    EXPECT_TRUE(m.ReadField(r[0], ULONG(sizeof(Rec) - 1), &b, 1));
    EXPECT_EQ(b, 0);
    EXPECT_FALSE(m.ReadField(r[0], ULONG(sizeof(Rec)), &b, 1));
    // Allocating makes a record owned but does not show it: it enters records only through
    // InsertRecord.
    EXPECT_TRUE(m.records.empty());

    // No records, 4097 records and one byte more than 64 KiB of extra are refused; the last check
    // shows that exactly 64 KiB is still taken.
    struct {
        ULONG cbExtra, count;
    } refused[] = {{kExtra, 0}, {kExtra, 4097}, {64 * 1024 + 1, 1}};
    for (auto& c : refused) EXPECT_EQ(m.AllocRecord(c.cbExtra, c.count), nullptr) << c.cbExtra << " " << c.count;
    EXPECT_NE(m.AllocRecord(64 * 1024, 1), nullptr);
}

TEST_F(CnrModelTest, InsertPlacesChainsFirstLastOrAfterARecord) {
    std::vector<RECORDCORE*> r = Alloc(5);  // a..e
    EXPECT_EQ(Insert(r[0], 1, kEnd), 1u);
    EXPECT_EQ(Insert(r[1], 1, kEnd), 2u);
    EXPECT_EQ(Insert(r[2], 1, kFirst), 3u);
    EXPECT_EQ(Order(r), "cab");
    // d and e as one chain of two, after a.
    EXPECT_EQ(Insert(r[3], 2, r[0]), 5u);
    EXPECT_EQ(Order(r), "cadeb");
    for (RECORDCORE* p : r) EXPECT_TRUE(m.recordsOwned.at(p).inserted);
    // The rows told are those at the time of each call. Before the last insert the order is c, a,
    // b, so the chain behind a takes rows 2 and 3 and moves b from row 2 to row 4.
    EXPECT_EQ(hooks.told, (std::vector<std::string>{"insert 0-0", "/insert 0-0", "insert 1-1", "/insert 1-1",
                                                    "insert 0-0", "/insert 0-0", "insert 2-3", "/insert 2-3"}));
    EXPECT_EQ(m.RecordRow(r[4]), 3);
    EXPECT_EQ(m.RecordRow(r[1]), 4);
}

TEST_F(CnrModelTest, InsertRefusesWhatItDoesNotOwnOrHolds) {
    std::vector<RECORDCORE*> r = Alloc(3);
    ASSERT_EQ(Insert(r[0], 1, kEnd), 1u);
    // Laid out like a real record, but its address is not in recordsOwned, and that is what
    // decides.
    Rec foreign{};
    CnrModel other;
    RECORDCORE* otherRec = other.AllocRecord(kExtra, 1);
    // Asked for three records, the walk would meet loop[0], loop[1] and loop[0] again. Such a
    // chain never ends in null, so the test for a chain that is too short cannot catch it.
    std::vector<RECORDCORE*> loop = Alloc(2);
    loop[1]->preccNextRecord = loop[0];  // a chain that comes back on itself
    struct {
        const char* what;
        RECORDCORE* first;
        ULONG n;
        RECORDCORE* order;
    } cases[] = {
        {"null", nullptr, 1, kEnd},
        {"none", r[1], 0, kEnd},
        {"not allocated", &foreign.core, 1, kEnd},
        {"another container's", otherRec, 1, kEnd},
        {"already inserted", r[0], 1, kEnd},
        {"chain shorter than the count", r[2], 2, kEnd},
        {"chain through a record twice", loop[0], 3, kEnd},
        {"after a record not inserted", r[1], 1, r[2]},
    };
    // Drops what the first insert told, so anything found later comes from a call that should have
    // been refused.
    hooks.told.clear();
    for (auto& c : cases) EXPECT_EQ(Insert(c.first, c.n, c.order), 0u) << c.what;
    EXPECT_EQ(Order(r), "a");
    EXPECT_TRUE(hooks.told.empty());
    // r[1] was the first record of two refused calls; it must not stay marked as inserted, or it
    // could never go in later.
    EXPECT_FALSE(m.recordsOwned.at(r[1]).inserted);
    EXPECT_EQ(m.InsertRecord(r[1], nullptr), 0u);
}

TEST_F(CnrModelTest, RemoveWithoutFreeKeepsTheBlockForAnotherInsert) {
    std::vector<RECORDCORE*> r = Alloc(3);
    ASSERT_EQ(Insert(r[0], 3, kEnd), 3u);
    // Two bits are set, so the check after the removal shows that only the selection is taken
    // away.
    r[1]->flRecordAttr = CRA_SELECTED | CRA_CURSORED;
    reinterpret_cast<Rec*>(r[1])->ul = 7;
    hooks.told.clear();
    // RemoveRecord takes an array of pointers, not a chain, so only the records listed go.
    RECORDCORE* one[] = {r[1]};
    // The result is the number of records left, here 2, not the number removed.
    EXPECT_EQ(m.RemoveRecord(one, 1, 0), 2);
    EXPECT_EQ(Order(r), "ac");
    EXPECT_EQ(hooks.told, (std::vector<std::string>{"remove 1", "/remove"}));
    // Still owned, its data intact, no longer selected; it may go in again.
    EXPECT_EQ(r[1]->flRecordAttr, ULONG(CRA_CURSORED));
    ULONG ul = 0;
    EXPECT_TRUE(m.ReadField(r[1], offsetof(Rec, ul), &ul, sizeof ul));
    EXPECT_EQ(ul, 7u);
    EXPECT_EQ(Insert(r[1], 1, kFirst), 3u);
    EXPECT_EQ(Order(r), "bac");
}

TEST_F(CnrModelTest, RemoveWithFreeForgetsTheBlock) {
    std::vector<RECORDCORE*> r = Alloc(3);
    ASSERT_EQ(Insert(r[0], 3, kEnd), 3u);
    // Listed against the row order, last row first: the caller need not sort the array.
    RECORDCORE* two[] = {r[2], r[0]};
    EXPECT_EQ(m.RemoveRecord(two, 2, CMA_FREE | CMA_INVALIDATE), 1);
    EXPECT_EQ(m.records, std::vector<RECORDCORE*>{r[1]});
    // r[0] and r[2] now point to freed blocks. They serve only as keys for the lookup and must not
    // be dereferenced.
    EXPECT_EQ(m.recordsOwned.count(r[0]), 0u);
    EXPECT_EQ(m.recordsOwned.count(r[2]), 0u);
    EXPECT_EQ(m.recordsOwned.size(), 1u);
    // A count of 0 takes every record, in one reset.
    hooks.told.clear();
    // The array may be null only with a count of 0. The result 0 means that no record is left; a
    // refusal gives -1.
    EXPECT_EQ(m.RemoveRecord(nullptr, 0, CMA_FREE), 0);
    EXPECT_TRUE(m.records.empty());
    EXPECT_TRUE(m.recordsOwned.empty());
    EXPECT_EQ(hooks.told, (std::vector<std::string>{"reset", "/reset"}));
}

TEST_F(CnrModelTest, RemoveRefusesWholeWhenAnyRecordIsNotThere) {
    std::vector<RECORDCORE*> r = Alloc(3);
    ASSERT_EQ(Insert(r[0], 2, kEnd), 2u);  // a, b; c only allocated
    RECORDCORE* notInserted[] = {r[0], r[2]};
    RECORDCORE* twice[] = {r[1], r[1]};
    hooks.told.clear();
    // The good record stands first on purpose: checking and removing in one pass would have taken
    // a before reaching c.
    EXPECT_EQ(m.RemoveRecord(notInserted, 2, CMA_FREE), -1);
    // With CMA_FREE a second pass over the same record would touch a block already freed, so a
    // duplicate refuses the whole call.
    EXPECT_EQ(m.RemoveRecord(twice, 2, CMA_FREE), -1);
    EXPECT_EQ(m.RemoveRecord(nullptr, 1, CMA_FREE), -1);
    EXPECT_EQ(Order(r), "ab");
    EXPECT_EQ(m.recordsOwned.size(), 3u);
    EXPECT_TRUE(hooks.told.empty());
}

TEST_F(CnrModelTest, QueryRecordWalksTheItemOrder) {
    EXPECT_EQ(m.QueryRecord(nullptr, CMA_FIRST), nullptr);  // empty
    std::vector<RECORDCORE*> r = Alloc(4);
    ASSERT_EQ(Insert(r[0], 1, kEnd), 1u);
    ASSERT_EQ(Insert(r[1], 1, kFirst), 2u);
    ASSERT_EQ(Insert(r[2], 1, kEnd), 3u);  // b a c; d not inserted
    // clang-format off
    struct {
        const RECORDCORE* rec;
        USHORT cmd;
        RECORDCORE* want;
    } cases[] = {
        {nullptr, CMA_FIRST, r[1]}, {nullptr, CMA_LAST, r[2]}, {r[1], CMA_NEXT, r[0]}, {r[0], CMA_NEXT, r[2]},
        {r[2], CMA_NEXT, nullptr},  // past the last
        {r[3], CMA_NEXT, nullptr},  // not inserted
        {nullptr, CMA_NEXT, nullptr}, {r[0], CMA_END, nullptr},  // not a query
    };
    // clang-format on
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(m.QueryRecord(cases[i].rec, cases[i].cmd), cases[i].want) << "case " << i;
}

TEST_F(CnrModelTest, QueryEmphasisFindsTheNextRecordWithAllTheEmphasisAsked) {
    std::vector<RECORDCORE*> r = Alloc(5);
    ASSERT_EQ(Insert(r[0], 4, kEnd), 4u);  // e not inserted
    // Rows 1 and 3 are b and d, and d also has the cursor.
    hooks.selected = {1, 3};
    hooks.current = 3;
    // clang-format off
    struct {
        // The search begins behind this record, or at the first row for kFirst. Passing each find
        // back in walks the whole selection: b, then d, then null.
        const RECORDCORE* after;
        // Every bit asked for must hold at once: selected and cursored together skip b, which is
        // only selected, and find d. Asking for 0 finds nothing, rather than every record.
        ULONG fs;
        RECORDCORE* want;
    } cases[] = {
        {kFirst, CRA_SELECTED, r[1]},
        {r[1], CRA_SELECTED, r[3]},
        {r[3], CRA_SELECTED, nullptr},
        {kFirst, CRA_CURSORED, r[3]},
        {kFirst, CRA_SELECTED | CRA_CURSORED, r[3]},
        {kFirst, 0, nullptr},
        {kFirst, CRA_SELECTED | 0x0100u, nullptr},  // an emphasis never held
        {r[4], CRA_SELECTED, nullptr},             // after a record not inserted
    };
    // clang-format on
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(m.QueryRecordEmphasis(cases[i].after, cases[i].fs), cases[i].want) << "case " << i;

    // Without views the records' own attribute tells, and none has the cursor.
    m.view = nullptr;
    r[2]->flRecordAttr = CRA_SELECTED | CRA_CURSORED;
    // Row 2 is not in hooks.selected, so finding it shows that the answer came from the record's
    // own attribute.
    EXPECT_EQ(m.QueryRecordEmphasis(kFirst, CRA_SELECTED), r[2]);
    EXPECT_EQ(m.QueryRecordEmphasis(kFirst, CRA_CURSORED), nullptr);
}

TEST_F(CnrModelTest, ReadCellReadsTheColumnsTypeOnlyInsideTheRecord) {
    RECORDCORE* p = m.AllocRecord(kExtra, 1);
    auto* rec = reinterpret_cast<Rec*>(p);
    char city[] = "Zürich 日本";
    rec->psz = city;
    // Above the largest signed 32-bit value, so a detour through a signed type would show as a
    // negative number.
    rec->ul = 4000000000u;
    rec->hptr = 42;
    // The same bytes at another address: good contents do not make a record the model's own.
    Rec foreign = *rec;
    struct {
        const char* what;
        const RECORDCORE* rec;
        // When several type bits are set, the icon goes before the number and the number before
        // the string. CFA_INVISIBLE overrides the type and leaves no cell.
        ULONG flData;
        // Counted from the start of the header, and the whole value must end inside the block. A
        // ULONG at sizeof(Rec) - sizeof(ULONG) ends on the last byte; one further it no longer
        // fits. Adding 4 to 0xFFFFFFFF in 32 bits would wrap to 3 and look like a good offset.
        ULONG off;
        CnrCellKind kind;
    } cases[] = {
        {"string", p, CFA_STRING, offsetof(Rec, psz), CNRCELL_STRING},
        {"number", p, CFA_ULONG | CFA_RIGHT, offsetof(Rec, ul), CNRCELL_ULONG},
        {"icon", p, CFA_BITMAPORICON, offsetof(Rec, hptr), CNRCELL_ICON},
        {"icon before number", p, CFA_BITMAPORICON | CFA_ULONG, offsetof(Rec, hptr), CNRCELL_ICON},
        {"number before string", p, CFA_ULONG | CFA_STRING, offsetof(Rec, ul), CNRCELL_ULONG},
        {"invisible", p, CFA_STRING | CFA_INVISIBLE, offsetof(Rec, psz), CNRCELL_NONE},
        {"no type", p, CFA_LEFT, offsetof(Rec, psz), CNRCELL_NONE},
        {"the last ULONG of the block", p, CFA_ULONG, ULONG(sizeof(Rec) - sizeof(ULONG)), CNRCELL_ULONG},
        {"a ULONG past the block's end", p, CFA_ULONG, ULONG(sizeof(Rec) - sizeof(ULONG) + 1), CNRCELL_NONE},
        {"a pointer past the block's end", p, CFA_STRING, ULONG(sizeof(Rec) - 1), CNRCELL_NONE},
        {"offset far out", p, CFA_ULONG, 0xFFFFFFFFu, CNRCELL_NONE},
        {"a record not its own", &foreign.core, CFA_ULONG, offsetof(Rec, ul), CNRCELL_NONE},
    };
    for (auto& c : cases) {
        // This column is never inserted into the model: reading a cell needs only its type bits
        // and its offset.
        FIELDINFO fi{};
        fi.flData = c.flData;
        fi.offStruct = c.off;
        EXPECT_EQ(m.ReadCell(c.rec, &fi).kind, c.kind) << c.what;
    }
    FIELDINFO fi{};
    fi.flData = CFA_STRING;
    fi.offStruct = offsetof(Rec, psz);
    CnrCell cell = m.ReadCell(p, &fi);
    // Compares addresses: the cell passes on the pointer held in the record, and CnrTextAt is what
    // reads the text behind it.
    EXPECT_EQ(cell.psz, city);
    EXPECT_EQ(CnrTextAt(cell.psz), "Zürich 日本");
    fi.flData = CFA_ULONG;
    fi.offStruct = offsetof(Rec, ul);
    EXPECT_EQ(m.ReadCell(p, &fi).ul, 4000000000u);
    fi.flData = CFA_BITMAPORICON;
    fi.offStruct = offsetof(Rec, hptr);
    EXPECT_EQ(m.ReadCell(p, &fi).hptr, HPOINTER(42));
    // A null string is a string cell that shows nothing.
    rec->psz = nullptr;
    fi.flData = CFA_STRING;
    fi.offStruct = offsetof(Rec, psz);
    cell = m.ReadCell(p, &fi);
    EXPECT_EQ(cell.kind, CNRCELL_STRING);
    EXPECT_EQ(cell.psz, nullptr);
    EXPECT_EQ(CnrTextAt(cell.psz), "");
}

TEST(CnrTextAtTest, ShowsBytesLegiblyAndStopsAtItsLimit) {
    EXPECT_EQ(CnrTextAt(nullptr), "");
    EXPECT_EQ(CnrTextAt("Gen\xE8ve"), "Gen\xC3\xA8ve");  // a Latin-1 byte as its character
    // Not terminated within the limit: read no further than it.
    std::string longText(kCnrMaxCellText + 100, 'x');
    // The terminator lies 100 bytes past the limit, so a result of exactly kCnrMaxCellText
    // characters shows that the limit ended the reading.
    EXPECT_EQ(CnrTextAt(longText.c_str()), std::string(kCnrMaxCellText, 'x'));
}

TEST_F(CnrModelTest, ColumnsGoInWhereAskedAndOnlyOnce) {
    EXPECT_EQ(m.AllocFieldInfo(0), nullptr);
    EXPECT_EQ(m.AllocFieldInfo(4097), nullptr);
    FIELDINFO* a = m.AllocFieldInfo(3);
    ASSERT_NE(a, nullptr);
    FIELDINFO* b = a->pNextFieldInfo;
    FIELDINFO* c = b->pNextFieldInfo;
    EXPECT_EQ(c->pNextFieldInfo, nullptr);
    EXPECT_EQ(a->cb, sizeof(FIELDINFO));
    // A chain of its own with one column, so asking for two from here runs out.
    FIELDINFO* d = m.AllocFieldInfo(1);

    // Like Insert for records: returns the number of columns then held, or 0 for a refusal.
    auto insert = [&](FIELDINFO* first, ULONG n, FIELDINFO* order) {
        FIELDINFOINSERT fii{};
        fii.cb = sizeof fii;
        fii.pFieldInfoOrder = order;
        fii.cFieldInfoInsert = n;
        return m.InsertFieldInfo(first, &fii);
    };
    // Each call takes one column, whatever its link points to. c goes in first, a before it, then
    // b behind a, which gives a, b, c.
    EXPECT_EQ(insert(c, 1, PFIELDINFO_FROM_CMA(CMA_END)), 1u);
    EXPECT_EQ(insert(a, 1, PFIELDINFO_FROM_CMA(CMA_FIRST)), 2u);
    EXPECT_EQ(insert(b, 1, a), 3u);
    EXPECT_EQ(m.columns, (std::vector<FIELDINFO*>{a, b, c}));
    FIELDINFO foreign{};
    EXPECT_EQ(insert(a, 1, PFIELDINFO_FROM_CMA(CMA_END)), 0u);  // already in
    EXPECT_EQ(insert(&foreign, 1, PFIELDINFO_FROM_CMA(CMA_END)), 0u);
    EXPECT_EQ(insert(d, 2, PFIELDINFO_FROM_CMA(CMA_END)), 0u);  // chain too short
    EXPECT_EQ(insert(d, 1, &foreign), 0u);                      // after no column
    EXPECT_EQ(insert(d, 0, PFIELDINFO_FROM_CMA(CMA_END)), 0u);
    EXPECT_EQ(m.columns.size(), 3u);
    EXPECT_EQ(m.ColumnIndex(c), 2);
    // d is allocated, but each of its inserts was refused, so it has no index.
    EXPECT_EQ(m.ColumnIndex(d), -1);
}

TEST_F(CnrModelTest, CnrInfoIsSetOnlyWhenEveryFieldAskedForIsGood) {
    FIELDINFO* a = m.AllocFieldInfo(2);
    // The count of 1 takes only a; the second column of the chain stays allocated but not
    // inserted, for the refusal below.
    FIELDINFOINSERT fii{sizeof fii, PFIELDINFO_FROM_CMA(CMA_END), FALSE, 1};
    ASSERT_EQ(m.InsertFieldInfo(a, &fii), 1u);

    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.pFieldInfoLast = a->pNextFieldInfo;  // allocated, not inserted
    ci.flWindowAttr = CV_DETAIL;
    // The window attribute is good by itself, but the column is not, so neither is set: the fields
    // are checked before the first one is stored.
    EXPECT_FALSE(m.SetCnrInfo(&ci, CMA_PFIELDINFOLAST | CMA_FLWINDOWATTR));
    EXPECT_FALSE(m.IsDetails());
    ci.pFieldInfoLast = a;
    // A negative position does not refuse the call; it is stored as 0.
    ci.xVertSplitbar = -5;
    EXPECT_TRUE(m.SetCnrInfo(&ci, CMA_PFIELDINFOLAST | CMA_FLWINDOWATTR | CMA_XVERTSPLITBAR));
    EXPECT_TRUE(m.IsDetails());
    EXPECT_EQ(m.pFieldInfoLast, a);
    EXPECT_EQ(m.xVertSplitbar, 0);
    // A cb that stops before a field asked for refuses the whole call.
    ci.cb = offsetof(CNRINFO, xVertSplitbar);
    ci.flWindowAttr = CV_ICON;
    ci.xVertSplitbar = 80;
    EXPECT_FALSE(m.SetCnrInfo(&ci, CMA_FLWINDOWATTR | CMA_XVERTSPLITBAR));
    // CV_ICON lay within cb and was still not taken, because the split bar asked for in the same
    // call did not.
    EXPECT_TRUE(m.IsDetails());
    // The same short cb is enough here, since the one field asked for lies before its end.
    EXPECT_TRUE(m.SetCnrInfo(&ci, CMA_FLWINDOWATTR));
    EXPECT_FALSE(m.IsDetails());
    EXPECT_FALSE(m.SetCnrInfo(nullptr, CMA_FLWINDOWATTR));

    // No extra bytes: a record may consist of the header alone.
    RECORDCORE* r = m.AllocRecord(0, 2);
    RECORDINSERT ri{sizeof ri, PRECORDCORE_FROM_CMA(CMA_END), nullptr, FALSE, 0, 2};
    ASSERT_EQ(m.InsertRecord(r, &ri), 2u);
    CNRINFO out;
    // A pattern the model would not write, so bytes left alone can be told from fields set to 0.
    std::memset(&out, 0xAB, sizeof out);
    // The result is the number of bytes filled in. This limit ends just before cRecords, which
    // must keep its pattern.
    EXPECT_EQ(m.QueryCnrInfo(&out, offsetof(CNRINFO, cRecords)), offsetof(CNRINFO, cRecords));
    EXPECT_EQ(out.flWindowAttr, CV_ICON);
    EXPECT_EQ(out.cRecords, 0xABABABABu);  // past cbMax: left alone
    // A limit above the size of the structure is cut down to it: 4096 asked, sizeof(CNRINFO)
    // written.
    EXPECT_EQ(m.QueryCnrInfo(&out, 4096), sizeof(CNRINFO));
    EXPECT_EQ(out.cb, sizeof(CNRINFO));
    EXPECT_EQ(out.cRecords, 2u);
    EXPECT_EQ(out.cFields, 1u);
    EXPECT_EQ(out.pFieldInfoLast, a);
    EXPECT_EQ(m.QueryCnrInfo(nullptr, 4096), 0u);
}

}  // namespace
