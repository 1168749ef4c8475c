#!/usr/bin/python3
"""Checks every event that pgm wrote during the test run against the events' JSON Schema.

Usage: check_events.py SCHEMA LOG [TYPE ...]: every line of LOG must be one JSON object that
validates against SCHEMA, and each TYPE must occur at least once (so that a log that stayed
empty, or lost a kind of event, does not pass). Prints "N passed, M failed" of the lines."""
import json
import sys

import jsonschema


def main():
    schema_path, log_path, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft202012Validator(schema)
    passed = failed = 0
    seen = set()
    try:
        with open(log_path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        lines = []
    for number, line in enumerate(lines, 1):
        try:
            event = json.loads(line)
            errors = sorted(validator.iter_errors(event), key=lambda e: list(e.path))
        except json.JSONDecodeError as error:
            errors = [error]
            event = {}
        if errors:
            failed += 1
            if failed <= 10:
                print(f"{log_path}:{number}: {getattr(errors[0], 'message', errors[0])}\n  {line}")
        else:
            passed += 1
            seen.add(event.get("type"))
    missing = [t for t in wanted if t not in seen]
    if missing:
        print("no event of type: " + ", ".join(missing))
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 and not missing and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
