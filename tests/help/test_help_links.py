#!/usr/bin/python3
"""The help folder holds together: every link of every page leads to a page and anchor that exist and
stays offline, every line of the context map leads to one, the index page lists exactly the map's
keywords with the same pages, and every help page the program's sources name (by a literal path, a
tool window's part of the workspace page or a compiler message's page) exists."""
import os
import re
import sys
import unittest
from html.parser import HTMLParser

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HELP = os.path.join(ROOT, "help")
SOURCES = ["apps", "ui", "network", "framework", "document", "engine", "compiler", "foundation"]


class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.links, self.ids, self.index = [], set(), []
        self._href = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        if tag == "a" and "href" in attrs:
            self.links.append(attrs["href"])
            self._href, self._text = attrs["href"], ""

    def handle_data(self, data):
        if self._href is not None:
            self._text += data

    def handle_endtag(self, tag):
        if tag == "a" and self._href is not None:
            self.index.append((self._text.strip(), self._href))
            self._href = None


_pages = {}


def page(path):
    path = os.path.normpath(path)
    if path not in _pages:
        parsed = Page()
        with open(path, encoding="utf-8") as f:
            parsed.feed(f.read())
        _pages[path] = parsed
    return _pages[path]


def missing(target):
    """Why a page of the help folder ("file.html#anchor") does not exist, or None."""
    file, _, anchor = target.partition("#")
    path = os.path.join(HELP, file)
    if not os.path.isfile(path):
        return target + ": no such page"
    if anchor and anchor not in page(path).ids:
        return target + ": the page has no anchor " + anchor
    return None


def help_pages():
    for folder, _, files in os.walk(HELP):
        for name in files:
            if name.endswith(".html"):
                yield os.path.join(folder, name)


def context_map():
    entries = []
    with open(os.path.join(HELP, "helpmap.txt"), encoding="utf-8") as f:
        for number, line in enumerate(f.read().splitlines(), 1):
            if line and not line.startswith("#"):
                key, tab, target = line.partition("\t")
                entries.append((number, key, tab, target))
    return entries


def source_texts():
    for top in SOURCES:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if name.endswith((".cpp", ".h")):
                    with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                        yield os.path.relpath(os.path.join(folder, name), ROOT), f.read()


class HelpLinksTest(unittest.TestCase):
    def test_every_link_of_every_page_leads_to_a_page_and_anchor(self):
        links = 0
        for path in help_pages():
            for link in page(path).links:
                with self.subTest(page=os.path.relpath(path, HELP), link=link):
                    self.assertNotRegex(link, r"^[a-z]+:", "help pages stay offline")
                    file, _, anchor = link.partition("#")
                    target = os.path.relpath(os.path.normpath(os.path.join(os.path.dirname(path), file)), HELP) if file \
                        else os.path.relpath(path, HELP)
                    self.assertFalse(target.startswith(".."), "the link leaves the help folder")
                    self.assertIsNone(missing(target + ("#" + anchor if anchor else "")))
                links += 1
        self.assertGreater(links, 300)

    def test_every_context_and_keyword_of_the_map_leads_to_a_page(self):
        keys = set()
        for number, key, tab, target in context_map():
            with self.subTest(line=number):
                self.assertEqual(tab, "\t", "a key, a tab and a page")
                self.assertNotIn(key.lower(), keys, "each key once")
                keys.add(key.lower())
                self.assertIsNone(missing(target))

    def test_the_index_page_lists_the_keywords_of_the_map(self):
        mapped = {key: target for _, key, _, target in context_map() if not key.isdigit()}
        listed = {text: href for text, href in page(os.path.join(HELP, "helpindex.html")).index
                  if href not in ("index.html", "helpindex.html")}
        self.assertEqual(listed, mapped)

    def test_every_page_the_program_names_exists(self):
        named = 0
        for file, text in source_texts():
            for target in re.findall(r'"(Html/[^"%]*?\.html(?:#[^"]+)?)"', text):
                with self.subTest(source=file, page=target):
                    self.assertIsNone(missing(target))
                named += 1
        self.assertGreater(named, 10)

    def test_every_tool_window_has_its_part_of_the_workspace_page(self):
        # The help anchors name each window's class, as its family registers it.
        classes = []
        for _, text in source_texts():
            classes += re.findall(r"RegisterToolWindow<(T\w+ToolForm)>", text)
        self.assertEqual(len(classes), 9)
        for name in classes:
            self.assertIsNone(missing("Html/workspace/workspace.html#" + name))

    def test_every_compiler_message_has_its_page(self):
        with open(os.path.join(ROOT, "compiler", "CompErrors.cpp"), encoding="utf-8") as f:
            names = [n for n in re.findall(r'\{"(ce|cw|re)(\w+)", "', f.read()) if n[1] != "None"]
        folders = {"ce": "errors", "cw": "warnings", "re": "errors"}
        self.assertEqual(len(names), 87 + 14 + 6)
        for kind, name in names:
            with self.subTest(message=kind + name):
                self.assertIsNone(missing("Html/writing/reference/%s/%s.html" % (folders[kind], name)))


if __name__ == "__main__":
    sys.exit(unittest.main(verbosity=1))
