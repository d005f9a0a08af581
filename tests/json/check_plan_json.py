#!/usr/bin/env python3
"""Checks the objects of quelbra --plan --json against doc/plan.schema.json.

    check_plan_json.py [--schema SCHEMA] FILE...      (FILE: JSON Lines, or - for standard input)

Each line must be one object in printable ASCII (the program escapes everything else) that the
schema accepts, with its keys in the schema's order and the status of its stop, if any. Prints a
line for each fault, FILE:LINE: what, and ends with 1 where there is one, else 0.
"""
import argparse
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("check_plan_json: Python has no jsonschema module: install python3-jsonschema (scripts/setup)")

SCHEMA = pathlib.Path(__file__).resolve().parents[2] / "doc" / "plan.schema.json"


def _no_twin_keys(pairs):
    keys = [key for key, _ in pairs]
    twins = sorted({key for key in keys if keys.count(key) > 1})
    if twins:
        raise ValueError(f"the key {twins[0]!r} twice")
    return dict(pairs)


class Checker:
    def __init__(self, schema_path=SCHEMA):
        self.schema = json.loads(pathlib.Path(schema_path).read_text(encoding="utf-8"))
        jsonschema.Draft202012Validator.check_schema(self.schema)
        self.validator = jsonschema.Draft202012Validator(self.schema)

    def line_faults(self, line: bytes):
        """The faults of one line of output, without its line end."""
        if line.endswith(b"\r"):  # the Windows build's line end
            line = line[:-1]
        raw = next((byte for byte in line if not 0x20 <= byte < 0x7F), None)
        if raw is not None:
            return [f"the byte 0x{raw:02x}, no printable ASCII"]
        try:
            value = json.loads(line, object_pairs_hook=_no_twin_keys)
        except ValueError as error:
            return [f"no JSON: {error}"]
        return self.faults(value)

    def faults(self, value):
        """The faults of one object."""
        faults = [
            f"/{'/'.join(map(str, error.absolute_path))}: {error.message}"
            for error in sorted(self.validator.iter_errors(value), key=lambda error: list(error.absolute_path))
        ]
        if faults:
            return faults
        faults = self._order_faults(value, self.schema, "")
        if value["stop"] is not None and value["stop"]["status"] != value["status"]:
            faults.append(f"/status: {value['status']}, where the stop's is {value['stop']['status']}")
        return faults

    def _lookup(self, ref):
        node = self.schema
        for part in ref.removeprefix("#/").split("/"):
            node = node[part]
        return node

    def _parts(self, schema):
        """The schema and all that it takes in, what it refers to first."""
        parts = self._parts(self._lookup(schema["$ref"])) if "$ref" in schema else []
        parts.append(schema)
        for key in ("allOf", "anyOf", "oneOf"):
            for branch in schema.get(key, []):
                parts += self._parts(branch)
        return parts

    def _order_faults(self, value, schema, at):
        parts = self._parts(schema)
        faults = []
        if isinstance(value, dict):
            order = {}
            for part in parts:
                for key, sub in part.get("properties", {}).items():
                    order.setdefault(key, sub)
            known = [key for key in value if key in order]
            expected = [key for key in order if key in value]
            if known != expected:
                faults.append(f"{at or '/'}: the keys {known}, not in the schema's order {expected}")
            for key in known:
                faults += self._order_faults(value[key], order[key], f"{at}/{key}")
        elif isinstance(value, list):
            items = [part["items"] for part in parts if isinstance(part.get("items"), dict)]
            for index, item in enumerate(value):
                for sub in items:
                    faults += [f for f in self._order_faults(item, sub, f"{at}/{index}") if f not in faults]
        return faults

    def file_faults(self, data: bytes, name):
        """The faults of a file of JSON Lines, each with its place."""
        if not data:
            return [f"{name}: no object"]
        lines = data.split(b"\n")
        faults = [] if lines[-1] == b"" else [f"{name}:{len(lines)}: no line end after the last object"]
        if lines[-1] == b"":
            lines.pop()
        for number, line in enumerate(lines, 1):
            faults += [f"{name}:{number}: {fault}" for fault in self.line_faults(line)]
        return faults


def main(arguments):
    parser = argparse.ArgumentParser(description="Checks JSON Lines of quelbra --plan --json.")
    parser.add_argument("--schema", default=SCHEMA, help="the schema (default: %(default)s)")
    parser.add_argument("files", nargs="+", metavar="FILE", help="JSON Lines, or - for standard input")
    options = parser.parse_args(arguments)
    checker = Checker(options.schema)
    faults, objects = [], 0
    for name in options.files:
        data = sys.stdin.buffer.read() if name == "-" else pathlib.Path(name).read_bytes()
        objects += data.count(b"\n")
        faults += checker.file_faults(data, name)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"check_plan_json: {objects} objects, all good")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
