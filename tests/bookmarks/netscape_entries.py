#!/usr/bin/env python3
"""Reads a Netscape bookmark file with Python's own html.parser and prints
its entries as JSON: [[name, href, kept address or null, [folder, ...]], ...].
A second parser, independent of the program's, for the round-trip tests."""
import json
import sys
from html.parser import HTMLParser


class Entries(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.entries = []
        self.folders = []      # open folders; None for a list without a heading
        self.heading = None    # text of the last <H3>, until its <DL>
        self.in_heading = False
        self.anchor = None     # the entry being read

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "h3":
            self.in_heading = True
            self.heading = ""
            self.browser_place = "personal_toolbar_folder" in attrs or "unfiled_bookmarks_folder" in attrs
        elif tag == "dl":
            place = self.heading is None or self.browser_place
            self.folders.append(None if place else self.heading)
            self.heading = None
        elif tag == "a":
            self.anchor = [ "", attrs.get("href"), attrs.get("velmora_address") ]

    def handle_endtag(self, tag):
        if tag == "h3":
            self.in_heading = False
        elif tag == "dl" and self.folders:
            self.folders.pop()
        elif tag == "a" and self.anchor is not None:
            folders = [f for f in self.folders if f is not None]
            self.entries.append(self.anchor + [folders])
            self.anchor = None

    def handle_data(self, data):
        if self.in_heading:
            self.heading += data
        elif self.anchor is not None:
            self.anchor[0] += data


with open(sys.argv[1], encoding="utf-8") as f:
    parser = Entries()
    parser.feed(f.read())
    parser.close()
json.dump(parser.entries, sys.stdout, ensure_ascii=False)
