// container_model.cpp: the container's blocks, columns and records, and its cells.
#include "container_model.h"
#include "pm/system/text.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Limits that keep a bad argument from asking for absurd amounts of memory.
constexpr ULONG kMaxRecordExtra = 64 * 1024;
// Both allocators accept exactly 4096 and refuse 4097. With the largest extra size, one record
// call can ask for at most 4096 * 64 KiB, 256 MiB, plus the record headers.
constexpr ULONG kMaxAllocCount = 4096;

// Fields of a CNRINFO that lie wholly inside the caller's cb.
bool Within(const CNRINFO* ci, size_t offset, size_t size) {
    // A cb of 0 counts as a full-size structure. Otherwise the field's end must not pass cb: 4
    // bytes at offset 8 need a cb of at least 12.
    return ci->cb == 0 || offset + size <= ci->cb;
}

}  // namespace

// The answer when no view is attached; the container overrides it to ask its selection model.
bool CnrViewHooks::IsSelected(size_t, const RECORDCORE* rec) const {
    return (rec->flRecordAttr & CRA_SELECTED) != 0;
}

std::string CnrTextAt(PCSZ p) {
    if (!p) return {};
    // The scan stops at the limit even without a terminator. The limit counts bytes, so the cut
    // can fall inside a multi-byte character.
    return PmLegibleUtf8(std::string_view(p, strnlen(p, kCnrMaxCellText)));
}

CnrModel::~CnrModel() {
    // Records come from calloc and columns from new, so each kind needs its own release. Blocks
    // never inserted are in these sets too.
    for (auto& [rec, block] : recordsOwned) std::free(rec);
    for (FIELDINFO* fi : fieldsOwned) delete fi;
}

// Compares pointers without following them, so a stale or foreign pointer yields -1.
LONG CnrModel::RecordRow(const RECORDCORE* p) const {
    auto it = std::find(records.begin(), records.end(), p);
    return it == records.end() ? -1 : LONG(it - records.begin());
}

LONG CnrModel::ColumnIndex(const FIELDINFO* p) const {
    auto it = std::find(columns.begin(), columns.end(), p);
    return it == columns.end() ? -1 : LONG(it - columns.begin());
}

FIELDINFO* CnrModel::AllocFieldInfo(ULONG n) {
    if (n == 0 || n > kMaxAllocCount) return nullptr;
    FIELDINFO* first = nullptr;
    FIELDINFO* prev = nullptr;
    for (ULONG i = 0; i < n; ++i) {
        auto* fi = new FIELDINFO{};
        fi->cb = sizeof(FIELDINFO);
        // InsertFieldInfo takes only blocks registered here, and the destructor frees them from
        // here.
        fieldsOwned.insert(fi);
        if (prev)
            prev->pNextFieldInfo = fi;
        else
            first = fi;
        prev = fi;
    }
    return first;
}

ULONG CnrModel::InsertFieldInfo(FIELDINFO* first, const FIELDINFOINSERT* fii) {
    if (!first || !fii || fii->cFieldInfoInsert == 0) return 0;
    std::vector<FIELDINFO*> chain;
    FIELDINFO* fi = first;
    for (ULONG i = 0; i < fii->cFieldInfoInsert; ++i) {
        // Ownership is tested before the link is followed, so a foreign pointer is never read
        // through. The search in chain catches a chain that loops back on itself. Nothing has
        // changed yet, so a refusal leaves the columns as they were.
        if (!fi || !fieldsOwned.count(fi) || ColumnIndex(fi) >= 0 ||
            std::find(chain.begin(), chain.end(), fi) != chain.end())
            return 0;
        chain.push_back(fi);
        fi = fi->pNextFieldInfo;
    }
    size_t at;
    if (fii->pFieldInfoOrder == PFIELDINFO_FROM_CMA(CMA_END))
        at = columns.size();
    else if (fii->pFieldInfoOrder == PFIELDINFO_FROM_CMA(CMA_FIRST))
        at = 0;
    else {
        // Any other value names the column to insert behind: after column 2, the chain starts at
        // 3.
        LONG after = ColumnIndex(fii->pFieldInfoOrder);
        if (after < 0) return 0;
        at = size_t(after) + 1;
    }
    // A full reset, since the icon column is numbered by the column count and moves whenever
    // columns are added.
    if (view) view->BeginReset();
    columns.insert(columns.begin() + long(at), chain.begin(), chain.end());
    if (view) view->EndReset();
    return ULONG(columns.size());
}

bool CnrModel::SetCnrInfo(const CNRINFO* ci, ULONG fl) {
    if (!ci) return false;
    // All the checks come before the first assignment, so a refusal cannot leave half the settings
    // applied. A null pFieldInfoLast is accepted and means no split.
    if ((fl & CMA_PFIELDINFOLAST) && (!Within(ci, offsetof(CNRINFO, pFieldInfoLast), sizeof(ci->pFieldInfoLast)) ||
                                      (ci->pFieldInfoLast && ColumnIndex(ci->pFieldInfoLast) < 0)))
        return false;
    if ((fl & CMA_FLWINDOWATTR) && !Within(ci, offsetof(CNRINFO, flWindowAttr), sizeof(ci->flWindowAttr))) return false;
    if ((fl & CMA_XVERTSPLITBAR) && !Within(ci, offsetof(CNRINFO, xVertSplitbar), sizeof(ci->xVertSplitbar)))
        return false;
    if (fl & CMA_PFIELDINFOLAST) pFieldInfoLast = ci->pFieldInfoLast;
    if (fl & CMA_FLWINDOWATTR) flWindowAttr = ci->flWindowAttr;
    // Only the lower bound is kept here; CnrRelayout limits the position to the widget's width.
    if (fl & CMA_XVERTSPLITBAR) xVertSplitbar = std::max<LONG>(0, ci->xVertSplitbar);
    return true;
}

ULONG CnrModel::QueryCnrInfo(CNRINFO* out, ULONG cbMax) const {
    if (!out) return 0;
    CNRINFO ci{};
    ci.cb = sizeof(CNRINFO);
    ci.pFieldInfoLast = pFieldInfoLast;
    ci.flWindowAttr = flWindowAttr;
    ci.cRecords = ULONG(records.size());
    ci.cFields = ULONG(columns.size());
    ci.xVertSplitbar = xVertSplitbar;
    // The caller gets a prefix of the structure when its buffer is smaller: with cbMax 8, the
    // first 8 bytes. The cb inside still gives the full size.
    size_t n = std::min<size_t>(cbMax, sizeof(CNRINFO));
    std::memcpy(out, &ci, n);
    return ULONG(n);
}

RECORDCORE* CnrModel::AllocRecord(ULONG cbExtra, ULONG count) {
    if (count == 0 || count > kMaxAllocCount || cbExtra > kMaxRecordExtra) return nullptr;
    size_t size = sizeof(RECORDCORE) + cbExtra;
    RECORDCORE* first = nullptr;
    RECORDCORE* prev = nullptr;
    for (ULONG i = 0; i < count; ++i) {
        // Zeroed memory makes the links null and the caller's extra fields start as 0 or null, so
        // a text cell not yet filled shows as empty.
        auto* rec = static_cast<RECORDCORE*>(std::calloc(1, size));
        if (!rec) {
            // Undoes the records already made. The link is read before its block is freed, and the
            // last one's is null from calloc.
            for (RECORDCORE* p = first; p;) {
                RECORDCORE* next = p->preccNextRecord;
                recordsOwned.erase(p);
                std::free(p);
                p = next;
            }
            return nullptr;
        }
        // The header's size alone; the whole block's size, extra bytes included, is kept only in
        // recordsOwned, where ReadField checks against it.
        rec->cb = sizeof(RECORDCORE);
        recordsOwned[rec] = {size, false};
        if (prev)
            prev->preccNextRecord = rec;
        else
            first = rec;
        prev = rec;
    }
    return first;
}

ULONG CnrModel::InsertRecord(RECORDCORE* first, const RECORDINSERT* ri) {
    if (!first || !ri || ri->cRecordsInsert == 0) return 0;
    std::vector<RECORDCORE*> chain;
    RECORDCORE* rec = first;
    for (ULONG i = 0; i < ri->cRecordsInsert; ++i) {
        // The lookup comes before any read through rec, so a null or foreign pointer is refused
        // unread.
        auto owned = rec ? recordsOwned.find(rec) : recordsOwned.end();
        if (owned == recordsOwned.end() || owned->second.inserted ||
            std::find(chain.begin(), chain.end(), rec) != chain.end())
            return 0;
        chain.push_back(rec);
        // The last record's link is not followed, so a longer chain can be inserted in part.
        if (i + 1 < ri->cRecordsInsert) rec = rec->preccNextRecord;
    }
    size_t at;
    if (ri->pRecordOrder == PRECORDCORE_FROM_CMA(CMA_END))
        at = records.size();
    else if (ri->pRecordOrder == PRECORDCORE_FROM_CMA(CMA_FIRST))
        at = 0;
    else {
        LONG after = RecordRow(ri->pRecordOrder);
        if (after < 0) return 0;
        at = size_t(after) + 1;
    }
    // Inclusive, as the view hooks expect: three records at row 2 fill rows 2 to 4.
    size_t last = at + chain.size() - 1;
    if (view) view->BeginInsert(at, last);
    records.insert(records.begin() + long(at), chain.begin(), chain.end());
    for (RECORDCORE* inserted : chain) recordsOwned[inserted].inserted = true;
    if (view) view->EndInsert(at, last);
    return ULONG(records.size());
}

RECORDCORE* CnrModel::QueryRecord(const RECORDCORE* rec, USHORT cmd) const {
    if (records.empty()) return nullptr;
    switch (cmd) {
    case CMA_FIRST: return records.front();
    case CMA_LAST: return records.back();
    case CMA_NEXT: {
        // A record that is not inserted gives null, as the last one does.
        LONG row = RecordRow(rec);
        if (row < 0 || size_t(row) + 1 >= records.size()) return nullptr;
        return records[size_t(row) + 1];
    }
    default: return nullptr;
    }
}

// The search starts behind the given record, so passing each result back in walks through all the
// matches.
RECORDCORE* CnrModel::QueryRecordEmphasis(const RECORDCORE* after, ULONG fsEmphasis) const {
    size_t from = 0;
    if (after != PRECORDCORE_FROM_CMA(CMA_FIRST)) {
        LONG row = RecordRow(after);
        if (row < 0) return nullptr;
        from = size_t(row) + 1;
    }
    CnrViewHooks none;
    const CnrViewHooks* hooks = view ? view : &none;
    LONG current = hooks->CurrentRow();
    for (size_t i = from; i < records.size(); ++i) {
        bool sel = hooks->IsSelected(i, records[i]);
        bool cur = LONG(i) == current;
        // Every requested bit must hold. An empty mask or an unknown bit matches no record.
        bool match = fsEmphasis != 0;
        if ((fsEmphasis & CRA_SELECTED) && !sel) match = false;
        if ((fsEmphasis & CRA_CURSORED) && !cur) match = false;
        if (fsEmphasis & ~(CRA_SELECTED | CRA_CURSORED)) match = false;
        if (match) return records[i];
    }
    return nullptr;
}

LONG CnrModel::RemoveRecord(RECORDCORE* const* array, USHORT count, USHORT fs) {
    std::vector<RECORDCORE*> gone;
    // A count of 0 removes every record, and the array is not looked at.
    if (count == 0) {
        gone = records;
        if (view) view->BeginReset();
        records.clear();
        if (view) view->EndReset();
    } else {
        if (!array) return -1;
        for (USHORT i = 0; i < count; ++i) {
            // The whole array is checked before anything is removed; an unknown or repeated record
            // refuses it all.
            if (RecordRow(array[i]) < 0 || std::find(gone.begin(), gone.end(), array[i]) != gone.end()) return -1;
            gone.push_back(array[i]);
        }
        for (RECORDCORE* rec : gone) {
            // Looked up anew each time, since each removal shifts the rows: removing A and B from
            // A, B, C takes row 0 twice.
            size_t row = size_t(RecordRow(rec));
            if (view) view->BeginRemove(row);
            records.erase(records.begin() + long(row));
            if (view) view->EndRemove();
        }
    }
    // Blocks are freed only after the view has been told the rows are gone, so it holds no row on
    // freed memory.
    for (RECORDCORE* rec : gone) {
        if (fs & CMA_FREE) {
            recordsOwned.erase(rec);
            std::free(rec);
        } else {
            // The block stays owned and may be inserted again, without its old selection.
            recordsOwned[rec].inserted = false;
            rec->flRecordAttr &= ~CRA_SELECTED;
        }
    }
    return LONG(records.size());
}

bool CnrModel::ReadField(const RECORDCORE* rec, ULONG off, void* out, size_t cb) const {
    auto it = recordsOwned.find(const_cast<RECORDCORE*>(rec));
    // In a block of 80 bytes, 4 bytes at offset 76 pass and 8 are refused. Offsets within the
    // header are allowed too.
    if (it == recordsOwned.end() || size_t(off) + cb > it->second.size) return false;
    // Copied bytewise because a caller's offset need not be aligned for the type.
    std::memcpy(out, reinterpret_cast<const BYTE*>(rec) + off, cb);
    return true;
}

CnrCell CnrModel::ReadCell(const RECORDCORE* rec, const FIELDINFO* fi) const {
    CnrCell cell;
    if (fi->flData & CFA_INVISIBLE) return cell;
    // One type per column, the first of these its flags name.
    if (fi->flData & CFA_BITMAPORICON) {
        if (ReadField(rec, fi->offStruct, &cell.hptr, sizeof cell.hptr)) cell.kind = CNRCELL_ICON;
    } else if (fi->flData & CFA_ULONG) {
        if (ReadField(rec, fi->offStruct, &cell.ul, sizeof cell.ul)) cell.kind = CNRCELL_ULONG;
    } else if (fi->flData & CFA_STRING) {
        PSZ psz = nullptr;
        // A null pointer still makes a string cell, shown as empty text.
        if (ReadField(rec, fi->offStruct, &psz, sizeof psz)) {
            cell.kind = CNRCELL_STRING;
            cell.psz = psz;
        }
    }
    return cell;
}
