#!/usr/bin/env python3
"""Checks the JSON-lines reports of vantorel-cli runs against the list of photographs they worked on.

usage: reports.py --list LIST --base BASE --out OUT [checks] REPORT...

  --each-once        every photograph of the list has exactly one line, of any status
  --ok-once          every photograph has exactly one "ok" line
  --ok-at-most-once  no photograph has two "ok" lines
  --status S,...     every line has one of these statuses

Every line must be a whole JSON object with the fields a report line has, for a photograph of the
list; an "ok" line must name the photograph's result below OUT, and give its size while it is there.
Exits 1 with what is wrong.
"""
import argparse
import json
import os
import sys

# What every line gives, and what an "ok" line gives besides.
FIELDS = {"source", "result", "status", "message"}
OK_FIELDS = {"source_bytes", "result_bytes", "ratio", "luma_level", "chroma_level", "ms"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", required=True)
    ap.add_argument("--base", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--each-once", action="store_true")
    ap.add_argument("--ok-once", action="store_true")
    ap.add_argument("--ok-at-most-once", action="store_true")
    ap.add_argument("--status")
    ap.add_argument("reports", nargs="*")
    a = ap.parse_args()

    base = os.path.realpath(a.base)
    out = os.path.realpath(a.out)
    with open(a.list, encoding="utf-8") as f:
        entries = [line.rstrip("\n") for line in f if line.strip()]
    # Sources are matched by their real path, whichever form (as listed, absolute) a line gives.
    listed = {os.path.realpath(os.path.join(base, e)): e for e in entries}
    lines = {e: [] for e in entries}
    problems = []

    for report in a.reports:
        with open(report, "rb") as f:
            data = f.read()
        if data and not data.endswith(b"\n"):
            problems.append(f"{report}: the last line is cut short")
        for n, raw in enumerate(data.splitlines(), 1):
            where = f"{report}:{n}"
            try:
                line = json.loads(raw)
            except ValueError as e:
                problems.append(f"{where}: not JSON ({e}): {raw[:200]!r}")
                continue
            if not isinstance(line, dict) or not FIELDS <= line.keys():
                problems.append(f"{where}: lacks {sorted(FIELDS - set(line))}: {raw[:200]!r}")
                continue
            source = os.path.realpath(os.path.join(base, line["source"]))
            if source not in listed:
                problems.append(f"{where}: a source not in the list: {line['source']}")
                continue
            entry = listed[source]
            lines[entry].append((where, line))
            if line["status"] not in ("ok", "failed", "skipped"):
                problems.append(f"{where}: status {line['status']!r}")
            if line["status"] == "ok" and not OK_FIELDS <= line.keys():
                problems.append(f"{where}: an ok line without {sorted(OK_FIELDS - set(line))}")
            elif line["status"] == "ok":
                expected = os.path.join(out, os.path.splitext(entry)[0] + ".jpg")
                result = os.path.realpath(os.path.join(out, line["result"] or ""))
                if result != expected:
                    problems.append(f"{where}: result {line['result']!r}, expected {expected}")
                elif os.path.exists(result) and os.path.getsize(result) != line["result_bytes"]:
                    problems.append(f"{where}: result_bytes {line['result_bytes']}, the file has "
                                    f"{os.path.getsize(result)}")
                if line["source_bytes"] != os.path.getsize(source):
                    problems.append(f"{where}: source_bytes {line['source_bytes']}, the photograph has "
                                    f"{os.path.getsize(source)}")

    allowed = set(a.status.split(",")) if a.status else None
    for entry, found in lines.items():
        oks = [w for w, line in found if line["status"] == "ok"]
        if a.each_once and len(found) != 1:
            problems.append(f"{entry}: {len(found)} lines ({', '.join(w for w, _ in found)})")
        if a.ok_once and len(oks) != 1:
            problems.append(f"{entry}: {len(oks)} ok lines ({', '.join(oks)}); all its lines: "
                            + "; ".join(f"{w} {line['status']} {line['message']!r}" for w, line in found))
        if a.ok_at_most_once and len(oks) > 1:
            problems.append(f"{entry}: {len(oks)} ok lines ({', '.join(oks)})")
        if allowed:
            for where, line in found:
                if line["status"] not in allowed:
                    problems.append(f"{where}: {entry} {line['status']}: {line['message']}")

    for p in problems[:30]:
        print(f"reports: {p}", file=sys.stderr)
    if len(problems) > 30:
        print(f"reports: ... and {len(problems) - 30} more", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
