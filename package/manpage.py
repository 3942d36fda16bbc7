#!/usr/bin/env python3
"""Writes the manual page plavex(1) from the program's own `--help` (its command table: usage
lines, summary, commands and options) and the template beside this script, which holds what
--help does not say (files, environment, exit status, autostart).

Usage: manpage.py PLAVEX TEMPLATE VERSION DATE OUTPUT"""
import subprocess
import sys


def roff(text):
    """Plain text made safe as roff: backslashes, hyphens (as minus signs) and leading dots."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def emphasise(term):
    """A command or option with its arguments: the word in bold, the arguments in roman."""
    word, _, rest = term.partition(" ")
    return "\\fB%s\\fR%s" % (roff(word), " " + roff(rest) if rest else "")


def parse(help_text):
    """(synopsis lines, summary, {section: [(term, text)]}) from the --help layout: "Usage:" and
    aligned lines, a paragraph, then "Section:" headings whose entries are a term indented by two
    spaces and its text indented by six."""
    lines = help_text.splitlines()
    synopsis = []
    while lines and (lines[0].startswith("Usage: ") or (synopsis and lines[0].startswith("       "))):
        synopsis.append(lines.pop(0)[7:])
    summary, sections, entries = [], {}, None
    for line in lines:
        if not line.strip():
            continue
        if not line.startswith(" ") and line.endswith(":"):
            entries = sections.setdefault(line[:-1], [])
        elif entries is None:
            summary.append(line.strip())
        elif line.startswith("      "):
            term, text = entries[-1]
            entries[-1] = (term, (text + " " + line.strip()).strip())
        else:
            entries.append((line.strip(), ""))
    if not synopsis or "Commands" not in sections or "Options" not in sections:
        sys.exit("manpage.py: --help has not the expected layout")
    return synopsis, " ".join(summary), sections


def main():
    plavex, template, version, date, output = sys.argv[1:6]
    help_text = subprocess.run([plavex, "--help"], capture_output=True, text=True, check=True).stdout
    synopsis, summary, sections = parse(help_text)

    def items(entries):
        return "\n".join(".TP\n%s\n%s" % (emphasise(term), roff(text)) for term, text in entries)

    page = open(template).read()
    page = page.replace("@SYNOPSIS@", "\n.br\n".join(emphasise(line) for line in synopsis))
    page = page.replace("@SUMMARY@", roff(summary))
    page = page.replace("@COMMANDS@", items(sections["Commands"]))
    page = page.replace("@OPTIONS@", items(sections["Options"]))
    page = page.replace("@VERSION@", version).replace("@DATE@", date)
    with open(output, "w") as f:
        f.write(page)


if __name__ == "__main__":
    main()
