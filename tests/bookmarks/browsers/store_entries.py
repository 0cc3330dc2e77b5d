#!/usr/bin/env python3
"""Reads a browser's bookmark store with Python's own sqlite3, json and
html.parser, a reader independent of the program's, and prints its entries
as JSON: [[title, address, trade], ...] in the browser's order. The trade is
the folder path as the machine's list keeps it: names joined with "/", a "/"
inside a name as "∕" (U+2215), and the second folder of one name in the same
folder named "名称（2）" (the third "（3）", ...). The browsers' own top places
(menu, toolbar, other bookmarks, mobile) are no folders; tags are no bookmarks.

    store_entries.py places.sqlite | Bookmarks | bookmarks.html
"""
import json
import sqlite3
import sys
from html.parser import HTMLParser


class Trades:
    """Folder paths from (name, key) pairs, keys telling folders apart."""

    def __init__(self):
        self.namesakes = {}

    def of(self, path):
        parts, parent = [], ()
        for name, key in path:
            name = name.strip().replace("/", "\u2215")
            keys = self.namesakes.setdefault((parent, name), [])
            if key not in keys:
                keys.append(key)
            rank = keys.index(key)
            parts.append(name if rank == 0 else f"{name}（{rank + 1}）")
            parent += (key,)
        return "/".join(parts)


def firefox(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    rows = db.execute("select b.id, b.type, b.parent, b.title, p.url, b.guid from moz_bookmarks b "
                      "left join moz_places p on p.id = b.fk order by b.parent, b.position").fetchall()
    children = {}
    for row in rows:
        children.setdefault(row[2], []).append(row)
    places = {"menu________", "toolbar_____", "unfiled_____", "mobile______"}
    trades, out = Trades(), []

    def walk(parent, path):
        for bid, kind, _, title, url, guid in children.get(parent, []):
            if kind == 1:
                out.append([title or "", url, trades.of(path)])
            elif kind == 2 and guid != "tags________":
                walk(bid, path if guid in places else path + [(title or "", bid)])

    root = [r for r in rows if r[5] == "root________"][0][0]
    walk(root, [])
    return out


def chromium(path):
    roots = json.load(open(path, encoding="utf-8"))["roots"]
    trades, out, counter = Trades(), [], [0]

    def walk(node, path):
        for child in node.get("children", []):
            if child["type"] == "url":
                out.append([child["name"], child["url"], trades.of(path)])
            else:
                counter[0] += 1
                walk(child, path + [(child["name"], counter[0])])

    for key in ("bookmark_bar", "other", "synced"):
        if key in roots:
            walk(roots[key], [])
    return out


class Html(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.trades, self.out, self.path, self.folders = Trades(), [], [], 0
        self.heading, self.text, self.anchor, self.place = None, None, None, False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "h3":
            self.text = ""
            self.place = "personal_toolbar_folder" in attrs or "unfiled_bookmarks_folder" in attrs
        elif tag == "a":
            self.text, self.anchor = "", attrs.get("href")
        elif tag == "dl":
            if self.heading is None or self.place:
                self.path.append(None)
            else:
                self.folders += 1
                self.path.append((self.heading, self.folders))
            self.heading = None

    def handle_endtag(self, tag):
        if tag == "h3":
            self.heading, self.text = self.text, None
        elif tag == "a" and self.anchor is not None:
            self.out.append([self.text, self.anchor, self.trades.of([p for p in self.path if p])])
            self.text, self.anchor = None, None
        elif tag == "dl":
            self.path.pop()

    def handle_data(self, data):
        if self.text is not None:
            self.text += data


def html(path):
    parser = Html()
    parser.feed(open(path, encoding="utf-8").read())
    return parser.out


if __name__ == "__main__":
    path = sys.argv[1]
    if path.endswith(".sqlite"):
        entries = firefox(path)
    elif path.endswith(".html"):
        entries = html(path)
    else:
        entries = chromium(path)
    json.dump(entries, sys.stdout, ensure_ascii=False)
