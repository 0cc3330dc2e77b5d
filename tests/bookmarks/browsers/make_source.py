#!/usr/bin/env python3
"""Writes the one source of the browser stores: a UTF-8 Netscape bookmark
file (for Firefox's import) and the same tree as JSON (for the Chromium
extension), with long page titles, Chinese and emoji, nested folders, a
folder named "A/B 测试", two sibling folders of one name, and addresses
that browsers write in their own form.

    make_source.py OUT_FOLDER     writes source.html and tree.json
"""
import html
import json
import os
import sys

WORDS = ["新闻", "财经", "科技", "体育", "汽车", "房产", "教育", "旅游", "游戏", "读书"]


def long_title(i, length):
    base = f"第{i}号页面：关于{WORDS[i % len(WORDS)]}的一篇很长很长的文章标题 "
    text = base
    while len(text) < length:
        text += "这是为了测试截短而写的长标题文字，" + "Long page title words " * (i % 2)
    return text[:length]


def tree():
    """The folder tree: a list of nodes, each ("folder", name, children) or
    ("url", title, address)."""
    n = 0

    def site(title=None, address=None):
        nonlocal n
        n += 1
        return ("url", title or f"网站{n:03d} {WORDS[n % len(WORDS)]}",
                address or f"http://site{n:03d}.example.cn/page/{n}")

    top = []
    # Addresses a browser writes in its own form.
    top.append(site("大写主机", "HTTP://WWW.Example.COM/Path"))
    top.append(site("没有斜杠", "http://www.no-slash.cn"))
    top.append(site("中文域名", "http://例子.测试/"))
    top.append(site("空格", "http://spaces.example.cn/a b/c d.html"))
    top.append(site("默认端口", "http://port.example.cn:80/x"))
    top.append(site("表情 😀 网站", "https://emoji.example.cn/😀"))
    # Titles over the list's name column (100), one with an emoji on the cut.
    for length in (101, 150, 200, 255, 400):
        top.append(site(long_title(length, length)))
    top.append(site("长" * 99 + "😀尾", "http://cut-emoji.example.cn/"))
    top.append(site("e\u0301" * 60, "http://combining.example.cn/"))
    # What the list cannot hold: another scheme, an address over 255.
    top.append(site("脚本", "javascript:void(0)"))
    top.append(site("超长网址", "http://long.example.cn/" + "a" * 300))
    # Nested folders.
    for g in range(6):
        inner = []
        for k in range(3):
            leaf = [site() for _ in range(12)]
            inner.append(("folder", f"{WORDS[k]}子目录{k}", leaf))
        inner.extend(site() for _ in range(8))
        top.append(("folder", f"第{g + 1}组 {WORDS[g]}", inner))
    top.append(("folder", "A/B 测试", [site() for _ in range(10)]))
    top.append(("folder", "重名", [site() for _ in range(7)]))
    top.append(("folder", "其他", [site() for _ in range(5)]))
    top.append(("folder", "重名", [site() for _ in range(6)]))
    top.append(("folder", "深", [("folder", "更深", [("folder", "最深 🌲", [site() for _ in range(4)])])]))
    top.extend(site(long_title(n + 1000, 120)) for _ in range(10))
    return top


def write_html(nodes, out):
    out.write('<!DOCTYPE NETSCAPE-Bookmark-file-1>\n'
              '<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">\n'
              '<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n')

    def walk(items, depth):
        pad = "    " * depth
        for item in items:
            if item[0] == "folder":
                out.write(f'{pad}<DT><H3>{html.escape(item[1])}</H3>\n{pad}<DL><p>\n')
                walk(item[2], depth + 1)
                out.write(f'{pad}</DL><p>\n')
            else:
                out.write(f'{pad}<DT><A HREF="{html.escape(item[2])}">{html.escape(item[1])}</A>\n')

    walk(nodes, 1)
    out.write("</DL><p>\n")


def as_json(nodes):
    result = []
    for item in nodes:
        if item[0] == "folder":
            result.append({"title": item[1], "children": as_json(item[2])})
        else:
            result.append({"title": item[1], "url": item[2]})
    return result


def count(nodes):
    return sum(count(i[2]) if i[0] == "folder" else 1 for i in nodes)


if __name__ == "__main__":
    folder = sys.argv[1]
    nodes = tree()
    with open(os.path.join(folder, "source.html"), "w", encoding="utf-8") as f:
        write_html(nodes, f)
    with open(os.path.join(folder, "tree.json"), "w", encoding="utf-8") as f:
        json.dump(as_json(nodes), f, ensure_ascii=False)
    print(count(nodes), "entries")
