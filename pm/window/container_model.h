// container_model.h: what the container holds, free of any window: the FIELDINFO and
// record blocks it hands out, the columns and records inserted, in their order, and
// the cells as a record's memory holds them now. The views (container_view.cpp)
// show it; tests drive it without an application.
#pragma once

#include "window.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// A text cell is read up to its terminator, but never further than this.
constexpr size_t kCnrMaxCellText = 1024;

// What the model tells its views of, and asks them: rows come and go between a
// Begin and its End, so a view can follow them; the selection and the cursor are
// the views'. Without a view the selection is the records' CRA_SELECTED and no
// record has the cursor.
struct CnrViewHooks {
    virtual ~CnrViewHooks() = default;
    virtual void BeginReset() {}
    virtual void EndReset() {}
    virtual void BeginInsert(size_t /*first*/, size_t /*last*/) {}
    virtual void EndInsert(size_t /*first*/, size_t /*last*/) {}
    virtual void BeginRemove(size_t /*row*/) {}
    virtual void EndRemove() {}
    virtual bool IsSelected(size_t row, const RECORDCORE* rec) const;
    virtual LONG CurrentRow() const { return -1; }
};

enum CnrCellKind { CNRCELL_NONE, CNRCELL_ULONG, CNRCELL_STRING, CNRCELL_ICON };

// A cell's field as read from its record: kind NONE for an invisible column, one
// whose flags name no type, or a field that lies outside the record's block. The
// string is the pointer the record holds, not checked further.
struct CnrCell {
    CnrCellKind kind = CNRCELL_NONE;
    ULONG ul = 0;
    PCSZ psz = nullptr;
    HPOINTER hptr = 0;
};

// The text shown for the string at p: legible UTF-8 of at most kCnrMaxCellText
// bytes read; empty for null.
std::string CnrTextAt(PCSZ p);

struct CnrModel {
    CnrModel() = default;
    CnrModel(const CnrModel&) = delete;
    CnrModel& operator=(const CnrModel&) = delete;
    ~CnrModel();  // frees every block it handed out

    CnrViewHooks* view = nullptr;  // told of row changes; null for none

    std::unordered_set<FIELDINFO*> fieldsOwned;  // allocated, whether inserted or not
    std::vector<FIELDINFO*> columns;             // inserted, in insertion order
    struct RecordBlock {
        size_t size;    // in bytes
        bool inserted;  // in records
    };
    std::unordered_map<RECORDCORE*, RecordBlock> recordsOwned;
    std::vector<RECORDCORE*> records;  // inserted, in item order

    FIELDINFO* pFieldInfoLast = nullptr;
    ULONG flWindowAttr = CV_ICON;
    LONG xVertSplitbar = 0;

    LONG RecordRow(const RECORDCORE* p) const;  // -1 when not inserted
    LONG ColumnIndex(const FIELDINFO* p) const;
    bool IsDetails() const { return (flWindowAttr & CV_DETAIL) != 0; }

    // The messages' work. Each returns what the message returns.
    FIELDINFO* AllocFieldInfo(ULONG n);  // CM_ALLOCDETAILFIELDINFO: a chain, or null
    // CM_INSERTDETAILFIELDINFO: the number of columns, 0 when refused.
    ULONG InsertFieldInfo(FIELDINFO* first, const FIELDINFOINSERT* fii);
    // CM_SETCNRINFO: false when refused, with nothing changed.
    bool SetCnrInfo(const CNRINFO* ci, ULONG fl);
    ULONG QueryCnrInfo(CNRINFO* out, ULONG cbMax) const;  // bytes written
    RECORDCORE* AllocRecord(ULONG cbExtra, ULONG count);  // a chain, or null
    // CM_INSERTRECORD: the number of records, 0 when refused.
    ULONG InsertRecord(RECORDCORE* first, const RECORDINSERT* ri);
    RECORDCORE* QueryRecord(const RECORDCORE* rec, USHORT cmd) const;
    RECORDCORE* QueryRecordEmphasis(const RECORDCORE* after, ULONG fsEmphasis) const;
    // CM_REMOVERECORD: the records left, or -1 when refused (nothing removed).
    LONG RemoveRecord(RECORDCORE* const* array, USHORT count, USHORT fs);

    // Reads a value of the type at offset off of a record, only inside its block.
    bool ReadField(const RECORDCORE* rec, ULONG off, void* out, size_t cb) const;
    CnrCell ReadCell(const RECORDCORE* rec, const FIELDINFO* fi) const;
};
