#!/usr/bin/python3
"""What a screen reader reads of the program, through AT-SPI (python3-pyatspi, which
needs Debian's own python). Run by a11y_e2e.py on the case's accessibility bus.

  a11y_reader.py tree APPNAME     prints the program's tree as JSON
  a11y_reader.py watch OUTFILE    appends each focus, name and showing event as a
                                  JSON line until killed
"""
import json
import sys

import pyatspi


def relations(acc):
    out = []
    for rel in acc.getRelationSet():
        targets = [rel.getTarget(i) for i in range(rel.getNTargets())]
        out.append({"type": pyatspi.relationToString(rel.getRelationType()),
                    "targets": [t.name for t in targets if t is not None]})
    return out


def node(acc, depth):
    item = {"role": acc.getRoleName(), "name": acc.name or "",
            "states": sorted(pyatspi.stateToString(s) for s in acc.getState().getStates()),
            "relations": relations(acc), "children": []}
    try:
        text = acc.queryText()
        item["text"] = text.getText(0, -1)
    except NotImplementedError:
        pass
    try:
        table = acc.queryTable()
        rows, cols = table.nRows, table.nColumns
        item["table"] = {
            "rows": rows, "columns": cols,
            "column_titles": [table.getColumnDescription(c) for c in range(cols)],
            "row_names": [table.getRowDescription(r) for r in range(rows)],
            "cells": [[(table.getAccessibleAt(r, c).name or "") for c in range(cols)] for r in range(rows)],
        }
    except NotImplementedError:
        pass
    if depth < 12:
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is not None:
                item["children"].append(node(child, depth + 1))
    return item


def tree(appname):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == appname:
            return node(app, 0)
    return None


def watch(path):
    out = open(path, "a", buffering=1)

    def heard(event):
        try:
            src = event.source
            role, name = src.getRoleName(), src.name or ""
        except Exception as e:  # the object may be gone already
            role, name = "", repr(e)
        out.write(json.dumps({"type": str(event.type), "detail1": event.detail1, "role": role, "name": name}) + "\n")

    pyatspi.Registry.registerEventListener(heard, "object:state-changed:focused", "object:state-changed:showing",
                                           "object:property-change:accessible-name", "object:selection-changed")
    out.write(json.dumps({"type": "listening"}) + "\n")
    pyatspi.Registry.start()


if __name__ == "__main__":
    if sys.argv[1] == "tree":
        print(json.dumps(tree(sys.argv[2])))
    else:
        watch(sys.argv[2])
