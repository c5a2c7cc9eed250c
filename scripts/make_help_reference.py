#!/usr/bin/env python3
"""Writes one help page per compiler message (help/Html/writing/reference/{errors,warnings}/NAME.html)
from the message tables of compiler/CompErrors.cpp, so the Compiler Messages window's Help on Error
finds a page for every code. Run it again after a message is added or reworded."""
import html
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[1]
SOURCE = (ROOT / "compiler" / "CompErrors.cpp").read_text(encoding="utf-8")
OUT = ROOT / "help" / "Html" / "writing" / "reference"

KINDS = {"ce": ("errors", "Error"), "re": ("errors", "Run-time error"), "cw": ("warnings", "Warning")}

PAGE = """<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>{title}</title>
</head>
<body>
<h1>{title}</h1>
<p>{kind}: <b>{text}</b></p>
<p>{advice}</p>
<p>The Compiler Messages tool window lists this message with the line and column where it was found;
its Go to Source command opens the formula editor there. See <a href="../../language.html">The formula
language</a> for what the compiler accepts.</p>
<p><a href="../reference.html">All messages</a> | <a href="../../../../index.html">Contents</a></p>
</body>
</html>
"""

ADVICE = {
    "errors": "The entry does not compile until the text is corrected; layers that use it keep their last "
              "compiled code or show nothing.",
    "warnings": "The entry still compiles. The warning points at text that probably does not do what was meant.",
}


def main():
    entries = re.findall(r'\{"((?:ce|cw|re)[A-Za-z0-9]+)", "((?:[^"\\]|\\.)*)"\}', SOURCE)
    rows = {"errors": [], "warnings": []}
    for name, text in entries:
        if name.endswith("None"):
            continue
        folder, kind = KINDS[name[:2]]
        text = text.encode().decode("unicode_escape")
        short = name[2:]
        target = OUT / folder / (short + ".html")
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(PAGE.format(title=html.escape(short), kind=kind, text=html.escape(text),
                                      advice=ADVICE[folder]), encoding="utf-8")
        rows[folder].append((short, text, kind))
    index = ["<!DOCTYPE html>", "<html>", "<head>", '<meta charset="utf-8">',
             "<title>Compiler messages</title>", "</head>", "<body>", "<h1>Compiler messages</h1>"]
    for folder, heading in (("errors", "Errors"), ("warnings", "Warnings")):
        index.append(f"<h2>{heading}</h2>")
        index.append("<ul>")
        for short, text, kind in rows[folder]:
            index.append(f'<li><a href="{folder}/{short}.html">{html.escape(short)}</a>: {html.escape(text)}</li>')
        index.append("</ul>")
    index += ['<p><a href="../language.html">The formula language</a> | <a href="../../../index.html">Contents</a></p>',
              "</body>", "</html>", ""]
    (OUT / "reference.html").write_text("\n".join(index), encoding="utf-8")


if __name__ == "__main__":
    main()
