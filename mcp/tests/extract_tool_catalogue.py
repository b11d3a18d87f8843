#!/usr/bin/env python3
"""Writes the expected tools/list entry of every editor tool, one compact JSON line per tool, in catalogue order.

Usage: extract_tool_catalogue.py DOCUMENT > testdata/tool_catalogue.jsonl
       extract_tool_catalogue.py --lists DOCUMENT > testdata/resource_lists.json

With --lists it writes instead the resources, resource templates and prompts of the document's tables, as
the server lists them: one JSON object holding the three lists, each entry with its keys in the server's order.

The document is the design text of the MCP tools. The names, titles and hint flags come from its catalogue
table; each tool's description and input schema from wherever its own section states them, in whichever of
the layouts used there (tables, bullet lists, headed entries with the description on the title's line or its own, and schema
lists, with schemas written out or
assembled from the frame-or-timecode pieces). Schema texts are copied byte for byte, since the server must
send them exactly so; descriptions are taken literally (a backslash stays a backslash).
"""

import json
import re
import sys

FRAME_PREFIX = '{"oneOf":[{"type":"integer"},{"type":"string"}],"description":"'
FRAME_TEXT = 'frame number (integer, sequence frames) or timecode string \\"HH:MM:SS:FF\\"'


def frame_schema(lead_in):
    return FRAME_PREFIX + lead_in + " - " + FRAME_TEXT + '"}'


def plain_frame_schema():
    return FRAME_PREFIX + FRAME_TEXT + '"}'


PIECE = re.compile(r'`([^`]*)`(?: with the lead-in "([^"]*)")?')


def assemble(expression):
    """The schema text of a `literal` + `frameSchema` with the lead-in "x" + `plainFrameSchema` expression."""
    out = []
    position = 0
    expression = expression.strip()
    while True:
        match = PIECE.match(expression, position)
        if not match:
            raise ValueError("cannot read schema expression: " + expression)
        literal, lead_in = match.group(1), match.group(2)
        if literal == "frameSchema":
            if lead_in is None:
                raise ValueError("frameSchema without a lead-in: " + expression)
            out.append(frame_schema(lead_in))
        elif literal == "plainFrameSchema":
            out.append(plain_frame_schema())
        else:
            out.append(literal)
        position = match.end()
        if position == len(expression):
            return "".join(out)
        if not expression.startswith(" + ", position):
            raise ValueError("expected ' + ' in: " + expression[position:])
        position += 3


def quoted_schema(text):
    """A schema written inside double quotes whose own quotes are not escaped: from the first { to the last }."""
    return text[text.index("{"): text.rindex("}") + 1]


def read_catalogue(lines):
    row = re.compile(r'^\| (\d+) \| (\w+) \| "(.*)" \| (yes|no) \| (yes|no) \| (yes|no) \| (yes|no) \| [\d.]+ \|$')
    catalogue = []
    for line in lines:
        match = row.match(line)
        if match:
            number, name, title, ro, de, idem, ow = match.groups()
            if int(number) != len(catalogue) + 1:
                raise ValueError("catalogue row out of order: " + line)
            catalogue.append({"name": name, "title": title, "readOnly": ro == "yes", "destructive": de == "yes",
                              "idempotent": idem == "yes", "openWorld": ow == "yes"})
    return catalogue


def read_entries(lines):
    """Description and schema by tool name, from every layout the document uses."""
    descriptions, schemas = {}, {}

    def put(table, name, value):
        if name in table and table[name] != value:
            raise ValueError("two different texts for " + name)
        table[name] = value

    view_row = re.compile(r'^\| (\w+) \| "(.*)" \| `(\{.*\})` \| .* \|$')
    settings_item = re.compile(r'^- "(\w+)": "(.*)"; schema "(.*)"\.$')
    tool_bullet = re.compile(r'^- Tool "(\w+)", registered')
    bullet_description = re.compile(r'^  - title "(.*)"; description "(.*)";$')
    bullet_schema = re.compile(r'^  - input schema "(.*)";$')
    heading = re.compile(r'^`(\w+)`$')
    heading_description = re.compile(r'^- Title "(.*)"\. Description: "(.*)"$')
    separate_description = re.compile(r'^- Description: "(.*)"$')
    heading_schema = re.compile(r'^- Input schema: (.*)$')
    table_row = re.compile(r'^\| `(\w+)` \| "(.*)" \| "(.*)" \|(?: [^|]* \|)?$')
    schema_item = re.compile(r'^- `(\w+)`(?: and `(\w+)`)?: (`.*)$')

    current = None
    in_schema_list = False
    for i, line in enumerate(lines):
        if match := view_row.match(line):
            put(descriptions, match.group(1), match.group(2))
            put(schemas, match.group(1), match.group(3))
        elif match := settings_item.match(line):
            put(descriptions, match.group(1), match.group(2))
            put(schemas, match.group(1), quoted_schema('"' + match.group(3) + '"'))
        elif match := tool_bullet.match(line):
            current = match.group(1)
        elif current and (match := bullet_description.match(line)):
            put(descriptions, current, match.group(2))
        elif current and (match := bullet_schema.match(line)):
            put(schemas, current, quoted_schema(match.group(1)))
        elif current and line.startswith("  - input schema:") and "The whole schema text is:" in line:
            put(schemas, current, quoted_schema(lines[i + 1].strip()))
        elif match := heading.match(line):
            current = match.group(1)
        elif current and (match := heading_description.match(line)):
            put(descriptions, current, match.group(2))
        elif current and (match := separate_description.match(line)):
            put(descriptions, current, match.group(1))
        elif current and (match := heading_schema.match(line)):
            put(schemas, current, assemble(match.group(1)))
        elif match := table_row.match(line):
            put(descriptions, match.group(1), match.group(3))
        elif line.strip() == "Input schemas:":
            in_schema_list = True
        elif in_schema_list and (match := schema_item.match(line)):
            text = assemble(match.group(3))
            for name in filter(None, match.group(1, 2)):
                put(schemas, name, text)
        elif in_schema_list and not line.strip():
            in_schema_list = False
        if line.startswith("# "):
            current = None
            in_schema_list = False
    return descriptions, schemas


QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')


def table_after(lines, lead):
    """The quoted cells of each row of the first table after the line starting with `lead`."""
    start = next(i for i, line in enumerate(lines) if line.startswith(lead))
    rows = []
    for line in lines[start + 1:]:
        if line.startswith("|"):
            if not line.startswith("|---") and '"' in line:
                rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
        elif rows:
            break
    return rows


def unquote(cell):
    match = QUOTED.fullmatch(cell)
    if not match:
        raise ValueError("not a quoted cell: " + cell)
    return match.group(1)


def prompt_arguments(cell):
    if cell == "none":
        return []
    out = []
    for part in cell.split(";"):
        texts = QUOTED.findall(part)
        out.append({"name": texts[0], "description": texts[1], "required": not part.strip().endswith("not required")})
    return out


def lists(lines):
    # Keys in the order the server writes them: what is always sent first, the title (and description) after.
    resources = [{"uri": unquote(u), "name": unquote(n), "mimeType": unquote(m), "title": unquote(t),
                  "description": unquote(d)} for u, n, t, d, m in table_after(lines, "Resources (`mcp::Resource`)")]
    templates = [{"uriTemplate": unquote(u), "name": unquote(n), "mimeType": unquote(m), "title": unquote(t),
                  "description": unquote(d)}
                 for u, n, t, d, m in table_after(lines, "Resource templates (`mcp::ResourceTemplate`)")]
    prompts = [{"name": unquote(n), "description": unquote(d), "arguments": prompt_arguments(a), "title": unquote(t)}
               for n, t, d, a in table_after(lines, "Prompts (`mcp::Prompt`)")]
    return {"resources": resources, "resourceTemplates": templates, "prompts": prompts}


def main():
    if sys.argv[1] == "--lists":
        with open(sys.argv[2], encoding="utf-8") as document:
            found = lists(document.read().splitlines())
        sys.stdout.write(json.dumps(found, ensure_ascii=False, separators=(",", ":")) + "\n")
        return
    with open(sys.argv[1], encoding="utf-8") as document:
        lines = document.read().splitlines()
    catalogue = read_catalogue(lines)
    descriptions, schemas = read_entries(lines)
    out = []
    for tool in catalogue:
        name = tool["name"]
        if name not in descriptions or name not in schemas:
            raise ValueError("no description or schema found for " + name)
        json.loads(schemas[name])  # each schema must be valid JSON
        dump = lambda value: json.dumps(value, ensure_ascii=False, separators=(",", ":"))
        annotations = ('{"readOnlyHint":' + dump(tool["readOnly"]) + ',"destructiveHint":' + dump(tool["destructive"])
                       + ',"idempotentHint":' + dump(tool["idempotent"]) + ',"openWorldHint":false,"title":'
                       + dump(tool["title"]) + "}")
        out.append('{"name":' + dump(name) + ',"description":' + dump(descriptions[name]) + ',"inputSchema":'
                   + schemas[name] + ',"title":' + dump(tool["title"]) + ',"annotations":' + annotations + "}")
    if len(out) != 62:
        raise ValueError(f"expected 62 tools, found {len(out)}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
