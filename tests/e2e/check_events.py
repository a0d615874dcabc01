"""Checks the lines of one orbex-updater-cli --json run, read on stdin, against docs/events.schema.json
and the rules docs/events.md gives between lines. Prints one problem a line (nothing when there is
none); exits 0 either way, and 3 with the reason on the first line when it cannot check at all.

    python3 check_events.py SCHEMA < run.jsonl
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is missing: apt-get install python3-jsonschema")
    sys.exit(3)

PROGRESS_PER_SECOND = 4


def pairs(items):
    return items  # keeps the keys in the order the line has them


def check_order(number, keys):
    problems = []
    if keys[:1] != ["event"]:
        problems.append(f"line {number}: the first key is {keys[:1]}, not event")
    if keys[1:2] != ["t"]:
        problems.append(f"line {number}: the second key is {keys[1:2]}, not t")
    if "link" in keys and keys.index("link") != 2:
        problems.append(f"line {number}: link is not the third key")
    return problems


class Stream:
    """The rules between lines, for a run alone or a station."""

    def __init__(self):
        self.problems = []
        self.events = []
        self.runs = {}  # link ("" alone) -> what its lines said so far

    def run(self, link):
        return self.runs.setdefault(link, {"done": None, "percent": -1, "progress_t": [], "hundred": False})

    def add(self, number, event):
        self.events.append((number, event))
        kind = event.get("event")
        link = event.get("link", "")
        if kind in ("start", "station", "sealed", "port") or (kind == "done" and "link" not in event and
                                                               ("devices" in event or "text" in event)):
            return
        run = self.run(link)
        if run["done"] is not None:
            self.problems.append(f"line {number}: {kind} after the done of its run (line {run['done']})")
        if kind == "progress":
            self.progress(number, run, event)
        elif kind == "component":
            if event.get("phase") == "end" and event.get("result") == "done" and \
                    event.get("steps_done") != event.get("steps_total"):
                self.problems.append(f"line {number}: a done component with {event.get('steps_done')} of "
                                     f"{event.get('steps_total')} steps")
        elif kind == "unit":
            # Watch mode: a unit ends, and the next one's progress starts again from nothing.
            if run["hundred"] and event.get("result") != "passed":
                self.problems.append(f"line {number}: 100 % before a unit that did not pass")
            run["percent"] = -1
            run["hundred"] = False
        elif kind == "done":
            run["done"] = number
            if run["hundred"] and event.get("result") != "completed":
                self.problems.append(f"line {number}: 100 % before a run that did not complete")
            if event.get("result") == "completed" and run["progress_t"] and run["percent"] not in (-1, 100):
                self.problems.append(f"line {number}: completed without a progress of 100")

    def progress(self, number, run, event):
        percent = event.get("percent", -1)
        if percent < run["percent"]:
            self.problems.append(f"line {number}: progress went back from {run['percent']} to {percent}")
        if run["hundred"]:
            self.problems.append(f"line {number}: progress after 100")
        run["percent"] = percent
        run["hundred"] = percent == 100
        times = run["progress_t"]
        times.append(event.get("t", 0))
        if len(times) > PROGRESS_PER_SECOND and times[-1] - times[-1 - PROGRESS_PER_SECOND] < 1000:
            self.problems.append(f"line {number}: more than {PROGRESS_PER_SECOND} progress events in a second")

    def finish(self):
        if not self.events:
            return
        kinds = [event.get("event") for _, event in self.events]
        if kinds[0] in ("sealed", "port"):
            if any(kind != kinds[0] for kind in kinds) or (kinds[0] == "sealed" and len(kinds) != 1):
                self.problems.append(f"a {kinds[0]} stream holds other events")
            return
        if kinds[0] != "start":
            self.problems.append(f"the first event is {kinds[0]}, not start")
        start = self.events[0][1]
        names = {link.get("link") for link in start.get("links", [])}
        times = [event.get("t", 0) for _, event in self.events]
        if times != sorted(times):
            self.problems.append("t goes back")
        station = len(names) > 1
        for number, event in self.events[1:]:
            if station and event.get("event") not in ("station", "done") and event.get("link") not in names:
                self.problems.append(f"line {number}: a station's line without the link of a device")
            if not station and "link" in event:
                self.problems.append(f"line {number}: a link field outside a station")
        if station:
            if kinds[-2:] != ["station", "done"] or "link" in self.events[-1][1]:
                self.problems.append("a station does not end with its station and done events")
            for name in names:
                if self.runs.get(name, {}).get("done") is None:
                    self.problems.append(f"the run of {name} has no done")
        elif kinds[-1] != "done":
            self.problems.append(f"the last event is {kinds[-1]}, not done")


def schema_problem(schema, validator, event):
    """What is wrong with the line by the schema, said of the definition its event names."""
    if validator.is_valid(event):
        return None
    names = [name for name in schema["$defs"] if name == event.get("event") or name.endswith("_done") and
             event.get("event") == "done"]
    best = None
    for name in names:
        errors = list(jsonschema.Draft202012Validator({"$ref": f"#/$defs/{name}", "$defs": schema["$defs"]})
                      .iter_errors(event))
        if errors and (best is None or len(errors) < len(best)):
            best = errors
    error = jsonschema.exceptions.best_match(best or validator.iter_errors(event))
    where = "/".join(str(part) for part in error.absolute_path)
    return f"{error.message}" + (f" (at {where})" if where else "")


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    validator = jsonschema.Draft202012Validator(schema)
    stream = Stream()
    problems = stream.problems
    for number, text in enumerate(sys.stdin, 1):
        try:
            keys = [key for key, _ in json.loads(text, object_pairs_hook=pairs)]
            event = json.loads(text)
        except ValueError as error:
            problems.append(f"line {number}: not JSON ({error}): {text.strip()}")
            continue
        problems.extend(check_order(number, keys))
        problem = schema_problem(schema, validator, event)
        if problem:
            problems.append(f"line {number}: {problem}: {text.strip()}")
        stream.add(number, event)
    stream.finish()
    for problem in problems:
        print(problem)


if __name__ == "__main__":
    main()
