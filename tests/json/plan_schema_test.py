#!/usr/bin/env python3
"""The schema of quelbra --plan --json and its checker: good hand-written objects pass, a table of
broken ones does not, and the command line that the end-to-end tests feed takes JSON Lines.

    plan_schema_test.py [SCHEMA]
"""
import copy
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_plan_json  # noqa: E402

SCHEMA = pathlib.Path(sys.argv.pop(1)) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else check_plan_json.SCHEMA


def stored(name, length, *fits):
    return {"name": name, "stored": name, "length": length,
            "fits": [{"releases": releases, "records": records} for releases, records in fits], "taken_by": None}


def absent(name):
    return {"name": name, "stored": None, "length": None, "fits": [], "taken_by": None}


def data_file(name, length, *fits, backup=None, temporary=None):
    return {**stored(name, length, *fits), "backup": backup, "temporary": temporary}


# A fresh v4.4a directory planned with --from=4.4a, shortened to one operation of each kind.
PLAN = {
    "format": 2,
    "version": "1.0.0",
    "directory": {"given": "games/one", "resolved": "/srv/games/one"},
    "release": "4.4a",
    "files": [
        data_file("spells.dat", 2580, (["4.4a"], 10), backup=absent("spells.bkp")),
        data_file("monsters.dat", 1860, (["4.4a"], 10), backup=absent("monsters.bkp")),
        data_file("nonplyrs.dat", 1860, (["4.4a"], 10), backup=absent("nonplyrs.bkp")),
        data_file("treasure.dat", 1500, (["4.4a"], 10), backup=absent("treasure.bkp")),
        data_file("rooms.dat", 9780, (["4.4a", "4.5a"], 10), backup=absent("rooms.bkp"),
                  temporary=stored("rooms.tmp", 0)),
        data_file("users.dat", 152628, (["4.7a"], 138), (["4.4a"], 139),
                  backup=stored("USERS.BKP", 1104, (["4.4a"], 1))),
    ],
    "verdicts": [
        {"file": "rooms.dat", "step": 1, "row": 2, "reason": "temporary-is-empty"},
        {"file": "users.dat", "step": 1, "row": 18, "reason": "fits-two-layouts"},
    ],
    "advice": {"releases": ["4.4a"], "lines": ["Every data file fits v4.4a: use --from=4.4a."], "hints": []},
    "run": [
        {"kind": "install", "text": "File help.new renamed to help.dat",
         "operations": [{"kind": "rename", "name": "help.new", "new_name": "help.dat"}]},
        {"kind": "convert", "text": "Spells.dat file upgraded from v4.4a to v4.7a.",
         "operations": [
             {"kind": "delete", "name": "spells.new"},
             {"kind": "create", "name": "spells.tmp", "bytes": 2160},
             {"kind": "replace", "name": "spells.dat", "new_name": "spells.tmp", "backup": "spells.bkp"},
         ]},
        {"kind": "already", "text": "Rooms.dat file already upgraded from v4.5a to v4.7a.",
         "operations": [{"kind": "delete", "name": "rooms.tmp"}, {"kind": "write", "name": "x.tmp", "bytes": 0}]},
        {"kind": "notice", "text": "quelbra: kept users.dat as it is",
         "operations": [{"kind": "keep", "name": "users.dat", "reason": "fits-two-layouts", "backup": "USERS.BKP"}]},
        {"kind": "owner", "text": "spells.dat is now owned by alice, who ran the upgrade.", "operations": []},
        {"kind": "end", "text": "Data files converted/created to v4.7a.", "operations": []},
    ],
    "room": {"free_bytes": 121856, "unit": 4096, "free_inodes": 2048, "file_size_limit": None, "short": None},
    "stop": None,
    "status": 0,
}

STOP = {"kind": "file-size-limit", "status": 61, "error": 61, "operation": "write", "files": ["rooms.tmp"],
        "cause": "too-large", "line": "quelbra: cannot write rooms.tmp: File too large"}


def changed(base, *changes):
    """A copy of base with each change: (path, value), or (path,) to remove the key."""
    value = copy.deepcopy(base)
    for change in changes:
        *parents, last = change[0]
        node = value
        for key in parents:
            node = node[key]
        if len(change) == 1:
            del node[last]
        else:
            node[last] = change[1]
    return value


def stopped(stop, **others):
    top = {"status": stop["status"], **others}
    return changed(PLAN, (("stop",), stop), *((( key,), value) for key, value in top.items()))


WITHOUT_FROM = changed(PLAN, (("release",), None), (("verdicts",), None), (("run",), None))

GOOD = {
    "Plan": PLAN,
    "WithoutFrom": WITHOUT_FROM,
    "NamesAsBytes": changed(PLAN, (("directory", "given"), [0x67, 0xFF]), (("files", 0, "stored"), [0xE9]),
                            (("run", 1, "operations", 0, "name"), [0x9B, 0x2E, 0x6E, 0x65, 0x77])),
    "UnknownKeys": changed(PLAN, (("comment",), {"any": "thing"}), (("room", "reserved"), 5),
                           (("files", 0, "inode"), 12)),
    "NothingCounted": changed(PLAN, (("room",), {"free_bytes": None, "unit": None, "free_inodes": None,
                                                  "file_size_limit": None, "short": None})),
    "FileSizeLimitStop": stopped(STOP),
    "RefusalStop": stopped({"kind": "refusal", "status": 4, "error": None, "operation": None,
                            "files": ["spells.dat"], "cause": "release-contradicted",
                            "line": "quelbra: spells.dat is not converted from v4.6a"}),
    "LockStop": stopped({**STOP, "kind": "lock", "status": 70, "error": 70, "operation": None, "files": [],
                         "cause": "locked"}),
    "HeldFileStop": stopped({**STOP, "kind": "held-file", "status": 70, "error": 70, "operation": None,
                             "files": ["users.dat"], "cause": "held"}),
    "NamesStop": stopped({**STOP, "kind": "names", "status": 58, "error": 58, "operation": "rename",
                          "files": ["help.new", "HELP.DAT"], "cause": "exists"}),
    "DirectoryStop": stopped({"kind": "directory", "status": 2, "error": None, "operation": None,
                              "files": [[0x6D, 0xFF]], "cause": "not-found",
                              "line": "quelbra: cannot enter directory 'm\\xff': No such file or directory"},
                             directory={"given": [0x6D, 0xFF], "resolved": None}, files=None, verdicts=None,
                             advice=None, run=None),
}

# A stop of each kind that a script can act on.
for kind, status, operation, cause in [("read-only-file", 75, "delete", "read-only"),
                                       ("record-limit", 6, None, "record-limit"),
                                       ("read-only-volume", 70, "create", "read-only-volume"),
                                       ("disk-full", 61, "write", "disk-full"),
                                       ("failure", 57, "read", "device-error")]:
    GOOD[f"Stop_{kind}"] = stopped({**STOP, "kind": kind, "status": status, "error": status,
                                    "operation": operation, "cause": cause})

# Each broken object with the place of the fault that must be found.
BROKEN = {
    "NoStatus": (changed(PLAN, (("status",),)), "/"),
    "FormatAString": (changed(PLAN, (("format",), "1")), "/format"),
    "FormatOne": (changed(PLAN, (("format",), 1)), "/format"),
    "NoVersion": (changed(PLAN, (("version",),)), "/"),
    "NameANumber": (changed(PLAN, (("files", 0, "name"), 7)), "/files/0/name"),
    "NameAnObject": (changed(PLAN, (("directory", "given"), {"bytes": [1]})), "/directory/given"),
    "NameNoBytes": (changed(PLAN, (("files", 1, "stored"), [])), "/files/1/stored"),
    "ByteOver255": (changed(PLAN, (("files", 0, "stored"), [0x73, 256])), "/files/0/stored/1"),
    "ByteBelowZero": (changed(PLAN, (("files", 0, "stored"), [-1])), "/files/0/stored/0"),
    "ByteAString": (changed(PLAN, (("run", 0, "operations", 0, "name"), ["s"])), "/run/0/operations/0/name/0"),
    "ResolvedANumber": (changed(PLAN, (("directory", "resolved"), 0)), "/directory/resolved"),
    "ReleaseUnknown": (changed(PLAN, (("release",), "4.7a")), "/release"),
    "FiveFiles": (changed(PLAN, (("files",), PLAN["files"][:5])), "/files"),
    "FileWithoutBackup": (changed(PLAN, (("files", 2, "backup"),)), "/files/2"),
    "BackupWithoutLength": (changed(PLAN, (("files", 2, "backup", "length"),)), "/files/2/backup"),
    "LengthBelowZero": (changed(PLAN, (("files", 0, "length"), -1)), "/files/0/length"),
    "FitWithoutRelease": (changed(PLAN, (("files", 0, "fits", 0, "releases"), [])), "/files/0/fits/0/releases"),
    "FitOfAnUnknownRelease": (changed(PLAN, (("files", 0, "fits", 0, "releases"), ["v4.4a"])),
                              "/files/0/fits/0/releases/0"),
    "FitWithoutRecords": (changed(PLAN, (("files", 0, "fits", 0, "records"),)), "/files/0/fits/0"),
    "VerdictRowZero": (changed(PLAN, (("verdicts", 0, "row"), 0)), "/verdicts/0/row"),
    "ReasonInWords": (changed(PLAN, (("verdicts", 0, "reason"), "temporary is empty")), "/verdicts/0/reason"),
    "AdviceWithoutHints": (changed(PLAN, (("advice", "hints"),)), "/advice"),
    "AdviceOfAnUnknownRelease": (changed(PLAN, (("advice", "releases"), ["v4.4a"])), "/advice/releases/0"),
    "LineKindUnknown": (changed(PLAN, (("run", 0, "kind"), "upgrade")), "/run/0/kind"),
    "OperationKindUnknown": (changed(PLAN, (("run", 0, "operations", 0, "kind"), "copy")),
                             "/run/0/operations/0/kind"),
    "RenameWithoutNewName": (changed(PLAN, (("run", 0, "operations", 0, "new_name"),)), "/run/0/operations/0"),
    "CreateWithoutBytes": (changed(PLAN, (("run", 1, "operations", 1, "bytes"),)), "/run/1/operations/1"),
    "ReplaceWithoutBackup": (changed(PLAN, (("run", 1, "operations", 2, "backup"),)), "/run/1/operations/2"),
    "KeepWithoutReason": (changed(PLAN, (("run", 3, "operations", 0, "reason"),)), "/run/3/operations/0"),
    "RoomWithoutInodes": (changed(PLAN, (("room", "free_inodes"),)), "/room"),
    "UnitZero": (changed(PLAN, (("room", "unit"), 0)), "/room/unit"),
    "StopKindUnknown": (stopped({**STOP, "kind": "full-disk"}), "/stop/kind"),
    "StopKindOfFormatOne": (stopped({**STOP, "kind": "disk"}), "/stop/kind"),
    "StopOperationRemove": (stopped({**STOP, "operation": "remove"}), "/stop/operation"),
    "StopCauseUnknown": (stopped({**STOP, "cause": "file-too-large"}), "/stop/cause"),
    "VerdictReasonUnknown": (changed(PLAN, (("verdicts", 1, "reason"), "two-layouts")), "/verdicts/1/reason"),
    "KeepReasonUnknown": (changed(PLAN, (("run", 3, "operations", 0, "reason"), "kept")), "/run/3/operations/0/reason"),
    "KeepReasonOfNoKeep": (changed(PLAN, (("run", 3, "operations", 0, "reason"), "convert")),
                           "/run/3/operations/0/reason"),
    "KeepKeysOutOfOrder": (changed(PLAN, (("run", 3, "operations", 0),
                                          {"kind": "keep", "name": "users.dat", "backup": "USERS.BKP",
                                           "reason": "fits-two-layouts"})), "/run/3/operations/0"),
    "StopWithoutCause": (changed(stopped(STOP), (("stop", "cause"),)), "/stop"),
    "StopErrorAString": (stopped({**STOP, "error": "61"}), "/stop/error"),
    "StopOperationInWords": (stopped({**STOP, "operation": "write a file"}), "/stop/operation"),
    "StopAString": (changed(PLAN, (("stop",), "disk")), "/stop"),
    "StatusOver255": (stopped({**STOP, "status": 256}), "/status"),
    "StatusNotTheStops": (changed(stopped(STOP), (("status",), 0)), "/status"),
    "KeysOutOfOrder": ({"version": PLAN["version"], **changed(PLAN, (("version",),))}, "/"),
    "FileKeysOutOfOrder": (changed(PLAN, (("files", 3), {"stored": "treasure.dat",
                                                         **changed(PLAN["files"][3], (("stored",),))})),
                           "/files/3"),
    "BackupKeysOutOfOrder": (changed(PLAN, (("files", 5, "backup"), dict(reversed(PLAN["files"][5]["backup"].items())))),
                             "/files/5/backup"),
}


def line(value):
    return (json.dumps(value, separators=(",", ":"), ensure_ascii=True) + "\n").encode()


class Schema(unittest.TestCase):
    checker = check_plan_json.Checker(SCHEMA)

    def test_accepts_the_good_objects(self):
        for title, value in GOOD.items():
            with self.subTest(title):
                self.assertEqual(self.checker.faults(value), [])

    def test_rejects_the_broken_objects(self):
        for title, (value, where) in BROKEN.items():
            with self.subTest(title):
                faults = self.checker.faults(value)
                self.assertTrue(any(fault.startswith(where + ":") for fault in faults), faults)

    def test_rejects_broken_lines(self):
        good = line(PLAN)[:-1]
        cases = {
            "RawNonAscii": good.replace(b'"games/one"', '"g\u00e9"'.encode()),
            "RawControl": good.replace(b'"games/one"', b'"g\x1bo"'),
            "TwoLines": good.replace(b',"release"', b',\n"release"'),
            "TwinKeys": good.replace(b'"status":0', b'"status":0,"status":0'),
            "NoJson": good[:-1],
        }
        for title, bytes_ in cases.items():
            with self.subTest(title):
                self.assertNotEqual(self.checker.file_faults(bytes_ + b"\n", "plan.jsonl"), [])
        self.assertEqual(self.checker.file_faults(good + b"\n", "plan.jsonl"), [])
        self.assertEqual(self.checker.file_faults(good + b"\r\n", "plan.jsonl"), [])


def enumerated(node):
    """Every string value of every enumeration in the schema."""
    if isinstance(node, dict):
        values = [value for value in node.get("enum", []) if isinstance(value, str)]
        return values + [value for sub in node.values() for value in enumerated(sub)]
    if isinstance(node, list):
        return [value for sub in node for value in enumerated(sub)]
    return []


class Documented(unittest.TestCase):
    def test_plan_json_md_lists_every_value_of_the_schema(self):
        page = (SCHEMA.parent / "plan-json.md").read_text(encoding="utf-8")
        values = set(enumerated(json.loads(SCHEMA.read_text(encoding="utf-8"))))
        self.assertGreater(len(values), 60)
        missing = sorted(value for value in values if f"`{value}`" not in page and f'`"{value}"`' not in page)
        self.assertEqual(missing, [])


class CommandLine(unittest.TestCase):
    def run_checker(self, data):
        with tempfile.NamedTemporaryFile(suffix=".jsonl") as file:
            file.write(data)
            file.flush()
            return subprocess.run([sys.executable, check_plan_json.__file__, "--schema", str(SCHEMA), file.name],
                                  capture_output=True, text=True)

    def test_takes_a_file_of_json_lines(self):
        result = self.run_checker(b"".join(line(value) for value in GOOD.values()))
        self.assertEqual((result.returncode, result.stdout),
                         (0, f"check_plan_json: {len(GOOD)} objects, all good\n"), result.stderr)

    def test_names_the_line_of_each_fault(self):
        result = self.run_checker(line(PLAN) + line(BROKEN["NoStatus"][0]) + line(PLAN)[:-1])
        self.assertEqual(result.returncode, 1, result.stderr)
        faults = result.stdout.splitlines()
        self.assertEqual(len(faults), 2, result.stdout)
        self.assertRegex(faults[0], r"\.jsonl:3: no line end")
        self.assertRegex(faults[1], r"\.jsonl:2: /: 'status' is a required property")


if __name__ == "__main__":
    unittest.main()
