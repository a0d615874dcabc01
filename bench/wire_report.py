#!/usr/bin/env python3
"""Whole update runs measured against the line's own limit, from orbex-devsim's transcript.

scripts/bench-wire drives this; each subcommand is one step of it:

  package   copy an update package and give it one full 32 KB PSD bank
  rusage    run a command, write its wall, CPU time and peak RSS the way /usr/bin/time -v does
  probe     a client that answers the device at once: the simulator's own share of a turn
  run       the figures of one run (transcript, device counters, CPU) as one JSON object
  summary   the median and spread over repeats of `run` results, as a table

Python standard library only.
"""

import argparse
import json
import math
import os
import re
import resource
import select
import shutil
import socket
import statistics
import subprocess
import sys
import time
import tty

BITS_PER_BYTE = 10  # start bit, 8 data bits, stop bit: the simulator paces the line this way

# The phase the device was in when the next request arrived says what kind of turn it closed.
TURN_KINDS = {
    "upload": "inside an upload or play",
    "jtag": "inside an upload or play",
    "tdi": "inside an upload or play",
    "tdo": "inside an upload or play",
    "command": "between script lines",
}
OTHER_TURNS = "handshake and version texts"
TURN_ORDER = ["inside an upload or play", "between script lines", OTHER_TURNS]

# Record lines end with CR LF on the wire; the transcript shows them without it.
LINE_PHASES = ("upload", "jtag")

# Card lines of a main script and the folders of their card scripts (as the run knows them).
CARD_FOLDERS = {"CM": "MB", "C0": "EXT"}


# ---------------------------------------------------------------------------------------------
# package


def hex_record(rtype, address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, rtype]) + bytes(data)
    return ":" + (body + bytes([(-sum(body)) & 0xFF])).hex().upper()


def full_bank_lines(base, records):
    # Bytes that change along the bank, so that a misplaced record would show in the verify sum.
    data = bytes(((i * 151) ^ (i >> 7)) & 0xFF for i in range(records * 16))
    lines = [hex_record(0x00, base + i, data[i:i + 16]) for i in range(0, len(data), 16)]
    return lines + [hex_record(0x01, 0, b"")]


def cmd_package(args):
    shutil.copytree(args.source, args.out)
    mb = os.path.join(args.out, "MB")
    with open(os.path.join(mb, args.file), "w", newline="\n") as f:
        f.write("\n".join(full_bank_lines(0x0000, args.records)) + "\n")
    script = os.path.join(mb, "script.ini")
    with open(script) as f:
        lines = f.read().splitlines()
    upload = "P0 " + args.file
    bank_lines = [i for i, line in enumerate(lines) if line.strip().upper().startswith("P0")]
    if bank_lines:
        lines[bank_lines[0]] = upload
    else:
        lines.append(upload)
    with open(script, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------------------------------------
# rusage


def cmd_rusage(args):
    """The /usr/bin/time -v lines `run` reads, for machines without it."""
    command = args.argv[1:] if args.argv[:1] == ["--"] else args.argv
    start = time.perf_counter()
    status = subprocess.call(command)
    wall = time.perf_counter() - start
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(args.out, "w") as f:
        f.write("\tUser time (seconds): %.3f\n" % usage.ru_utime)
        f.write("\tSystem time (seconds): %.3f\n" % usage.ru_stime)
        f.write("\tElapsed (wall clock) time (h:mm:ss or m:ss): %d:%06.3f\n" % (wall // 60, wall % 60))
        f.write("\tMaximum resident set size (kbytes): %d\n" % usage.ru_maxrss)  # kB on Linux
        f.write("\tExit status: %d\n" % status)
    return status


def read_rusage(path):
    if not path or not os.path.exists(path):
        return {}
    text = open(path).read()

    def number(label):
        m = re.search(re.escape(label) + r":\s*([0-9.]+)", text)
        return float(m.group(1)) if m else None

    return {
        "cpu_user_s": number("User time (seconds)"),
        "cpu_sys_s": number("System time (seconds)"),
        "peak_rss_kb": number("Maximum resident set size (kbytes)"),
    }


# ---------------------------------------------------------------------------------------------
# probe


class Link:
    """A pseudo-terminal slave in raw mode, or a TCP connection."""

    def __init__(self, port, tcp):
        if tcp:
            host, _, number = tcp.rpartition(":")
            self.sock = socket.create_connection((host, int(number)))
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.fd = self.sock.fileno()
        else:
            self.sock = None
            self.fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(self.fd)
        self.pending = b""

    def send(self, data):
        os.write(self.fd, data)

    def receive_until(self, done, timeout_s=5.0):
        """Reads until done(bytes) holds; returns what was read."""
        deadline = time.monotonic() + timeout_s
        while not done(self.pending):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise TimeoutError("no answer from the device; got %r" % self.pending)
            chunk = os.read(self.fd, 4096)
            if not chunk:
                raise ConnectionError("the device closed the link")
            self.pending += chunk
        got, self.pending = self.pending, b""
        return got


def cmd_probe(args):
    """Plays the updater's side of an upload with no time of its own between answer and request.

    Its turns, measured from the transcript like the updater's, show what the link and the machine
    add to a turn: the pseudo-terminal or socket, and waking the processes at either end."""
    link = Link(args.port, args.tcp)

    def dots(n):
        return lambda got: got.count(b".") >= n

    link.send(b"1yU")
    link.receive_until(lambda got: got.endswith(b"\r\n"))
    link.send(b"254yU")
    link.receive_until(lambda got: got.endswith(b"\r\n"))
    link.send(b"%")
    link.receive_until(dots(1))
    link.send(b"%d" % args.device_code)
    link.receive_until(dots(2))  # "." and the identity
    link.send(b"P2")
    link.receive_until(dots(2))  # "." and the erase
    reactions = []
    answered = None
    for line in full_bank_lines(0x8000, args.records)[:-1]:
        request = line.encode() + b"\r\n"
        while True:
            if answered is not None:
                # This client's own share of the turn: from the answer in hand to the request sent.
                reactions.append((time.perf_counter() - answered) * 1000.0)
            link.send(request)
            answer = link.receive_until(lambda got: got[-1:] in (b".", b"R", b"X"))
            answered = time.perf_counter()
            if answer.endswith(b"X"):
                raise RuntimeError("the device refused record %s" % line)
            if answer.endswith(b"."):
                break
    with open(args.out, "w") as f:
        json.dump({"client_reaction_ms": reactions}, f)


# ---------------------------------------------------------------------------------------------
# run


def load_transcript(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line:
                entries.append(json.loads(line))
    return entries


def wire_bytes(text):
    return text.encode("latin-1")  # the transcript writes bytes above 0x7E as \u00XX


def script_waits(package, script_name):
    """The `wait N` lines the run meets, in order, each as (N in ms, the two-character command the
    device sees next, or None when the script says nothing more)."""

    def read(path):
        try:
            with open(path, encoding="latin-1") as f:
                return [line.strip() for line in f]
        except OSError:
            return []

    lines = []  # the main script with each card line replaced by its card script
    for line in read(os.path.join(package, script_name)):
        card = CARD_FOLDERS.get(line[:2])
        lines += read(os.path.join(package, card, script_name)) if card else [line]
    waits = []
    for i, line in enumerate(lines):
        m = re.fullmatch(r"wait\s*\+?(\d+)", line)
        if m:
            following = [l for l in lines[i + 1:] if l and not l.startswith(("rem", "prompt", "wait"))]
            waits.append((int(m.group(1)), following[0][:2] if following else None))
    return waits


def percentile(sorted_values, p):
    """Nearest rank: the smallest value with at least p of the values at or below it."""
    if not sorted_values:
        return None
    rank = max(1, math.ceil(p * len(sorted_values)))
    return sorted_values[rank - 1]


def turn_stats(values):
    values = sorted(values)
    return {
        "n": len(values),
        "median": statistics.median(values) if values else None,
        "p90": percentile(values, 0.90),
        "p99": percentile(values, 0.99),
        "max": values[-1] if values else None,
        "sum": sum(values),
    }


def analyse(entries, baud, turnaround_ms, jtag_pause_ms, waits):
    """The run's figures from its transcript.

    The transcript stamps each exchange when the request's last byte reached the device (`now` of
    the simulator's loop), the same instant its answer is handed to the line pacer. From that:
      - an answer leaves after the turnaround and after the answer before it, one byte time a byte:
        this is the pacer's own arithmetic, so the end of each answer is exact in the pacer's time;
      - the updater started a request `len(request) x byte time` before it arrived. That holds when
        the line towards the device was idle, which it is when the updater waits for each answer.
    Both ends carry the simulator's wake-up granularity: while pacing it wakes in whole
    milliseconds, so bytes reach the device and the updater up to about 1 ms after the pacer's time,
    in each direction. A turn below therefore includes that share; `probe` measures it.
    """
    byte_ms = BITS_PER_BYTE * 1000.0 / baud if baud else 0.0
    out_free = None
    last_answer_end = None
    last_step = None
    first_request_start = None
    to_device = from_device = answers = 0
    device_ms = 0.0
    turns = {kind: [] for kind in TURN_ORDER}
    record_cycles = []  # from one record's arrival to the next one's, inside uploads and plays
    last_request_t = None
    jtag_pauses = 0
    wait_queue = list(waits)
    waits_found = []
    for e in entries:
        if e.get("event") == "session-start":
            # A new session gets a fresh pacer: nothing of the previous one carries over.
            out_free = last_answer_end = last_step = last_request_t = None
            continue
        if "rx" not in e:
            continue
        t = float(e["t_ms"])
        rx = wire_bytes(e["rx"])
        if rx:
            length = len(rx) + (2 if e["phase"] in LINE_PHASES else 0)
            to_device += length
            start = t - length * byte_ms
            if first_request_start is None:
                first_request_start = start
            if last_answer_end is not None:
                gap = start - last_answer_end
                kind = TURN_KINDS.get(e["phase"], OTHER_TURNS)
                pause = 0.0
                if last_step == "P8":
                    # The pause the device needs before the first JTAG record.
                    pause = jtag_pause_ms
                    jtag_pauses += 1
                elif (wait_queue and gap >= wait_queue[0][0] and e["phase"] == "command" and
                      wait_queue[0][1] in (None, rx[:2].decode("latin-1"))):
                    # A `wait N` sits between script lines: taken as the first gap long enough for it
                    # before the command the script names next.
                    pause = wait_queue.pop(0)[0]
                    waits_found.append(pause)
                turns[kind].append(gap - pause)
                if kind == TURN_KINDS["upload"]:
                    record_cycles.append(t - last_request_t - pause)
            last_request_t = t
        if e.get("sent") is False:
            continue
        tx = wire_bytes(e["tx"])
        ready = t + turnaround_ms
        start = ready if out_free is None else max(ready, out_free)
        device_ms += max(0.0, start - (t if out_free is None else max(t, out_free)))
        out_free = start + len(tx) * byte_ms
        last_answer_end = out_free
        last_step = e["step"]
        from_device += len(tx)
        answers += 1
    span = (last_answer_end - first_request_start) if first_request_start is not None else 0.0
    return {
        "transcript_bytes_to_device": to_device,
        "transcript_bytes_from_device": from_device,
        "exchanges": answers,
        "device_ms": device_ms,
        "link_span_ms": span,
        "jtag_pauses": jtag_pauses,
        "waits_ms": waits_found,
        "waits_not_found_ms": [ms for ms, _ in wait_queue],
        "turns": {kind: turn_stats(values) for kind, values in turns.items()},
        "records_per_s": len(record_cycles) / (sum(record_cycles) / 1000.0) if sum(record_cycles) > 0 else None,
        "byte_ms": byte_ms,
    }


def read_counters(state_dir):
    counters = {}
    path = os.path.join(state_dir, "counters.txt") if state_dir else ""
    if path and os.path.exists(path):
        for line in open(path):
            name, _, value = line.partition(" ")
            if value.strip().lstrip("-").isdigit():
                counters[name] = int(value)
    return counters


def cmd_run(args):
    figures = analyse(load_transcript(args.transcript), args.baud, args.turnaround_ms, args.jtag_pause_ms,
                      script_waits(args.package, "script.ini") if args.package else [])
    counters = read_counters(args.state_dir)
    # The device's link counters see every byte, also those no exchange shows (a repeated "%").
    to_device = counters.get("bytes_in", figures["transcript_bytes_to_device"])
    from_device = counters.get("bytes_out", figures["transcript_bytes_from_device"])
    wire_ms = (to_device + from_device) * figures["byte_ms"]
    pauses_ms = figures["jtag_pauses"] * args.jtag_pause_ms + sum(figures["waits_ms"])
    limit_ms = wire_ms + figures["device_ms"]
    span = figures["link_span_ms"]
    result = dict(figures)
    result.update({
        "label": args.label,
        "mode": "unpaced" if args.baud == 0 else "paced",
        "baud": args.baud,
        "turnaround_ms": args.turnaround_ms,
        "bytes_to_device": to_device,
        "bytes_from_device": from_device,
        "wire_ms": wire_ms,
        "pauses_ms": pauses_ms,
        "updater_ms": span - pauses_ms - limit_ms,
        "wall_ms": args.wall_ms,
        "ratio_link": (span - pauses_ms) / limit_ms if limit_ms > 0 else None,
        "ratio_wall": (args.wall_ms - pauses_ms) / limit_ms if limit_ms > 0 and args.wall_ms else None,
        "exchanges_per_s": figures["exchanges"] / ((span - pauses_ms) / 1000.0) if span > pauses_ms else None,
        "bytes_per_s": (to_device + from_device) / ((span - pauses_ms) / 1000.0) if span > pauses_ms else None,
    })
    result.update(read_rusage(args.rusage))
    if args.probe:
        result["probe"] = True
        result["client_reaction"] = turn_stats(json.load(open(args.probe))["client_reaction_ms"])
    if result.get("cpu_user_s") is not None and result.get("cpu_sys_s") is not None:
        result["cpu_s"] = result["cpu_user_s"] + result["cpu_sys_s"]
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)


# ---------------------------------------------------------------------------------------------
# summary


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def fmt(value, digits):
    if value is None:
        return "-"
    return "%.*f" % (digits, value)


def cmd_summary(args):
    runs = [json.load(open(path)) for path in args.results]
    groups = {}
    for run in runs:
        groups.setdefault(run["label"], []).append(run)
    out = sys.stdout
    for label, group in groups.items():
        first = group[0]
        pace = ("%d bit/s (%d bytes/s), turnaround %g ms"
                % (first["baud"], first["baud"] // BITS_PER_BYTE, first["turnaround_ms"]) if first["baud"]
                else "unpaced")
        out.write("\n== %s: %s, %d run%s (median, min..max) ==\n"
                  % (label, pace, len(group), "" if len(group) == 1 else "s"))
        probe = first.get("probe")
        rows = []
        if probe:
            rows.append(("record exchanges per second in uploads/plays", "records_per_s", 1, 1))
        else:
            rows += [
                ("bytes to device", "bytes_to_device", 1, 0),
                ("bytes from device", "bytes_from_device", 1, 0),
                ("exchanges (answers)", "exchanges", 1, 0),
            ]
            if first["baud"]:
                rows += [
                    ("wire time at 10 bits a byte (ms)", "wire_ms", 1, 1),
                    ("device turnaround (ms)", "device_ms", 1, 1),
                ]
            rows += [
                ("mandated pauses: JTAG, wait N (ms)", "pauses_ms", 1, 0),
                ("link time, first request to last answer (ms)", "link_span_ms", 1, 1),
                ("updater's own time on the link (ms)", "updater_ms", 1, 1),
                ("process wall time (ms)", "wall_ms", 1, 1),
            ]
            if first["baud"]:
                rows += [
                    ("ratio (link - pauses) / (wire + device)", "ratio_link", 1, 3),
                    ("ratio (wall - pauses) / (wire + device)", "ratio_wall", 1, 3),
                    ("bytes per second, both ways (pauses left out)", "bytes_per_s", 1, 0),
                ]
            rows += [
                ("exchanges per second (pauses left out)", "exchanges_per_s", 1, 0),
                ("record exchanges per second in uploads/plays", "records_per_s", 1, 1),
            ]
            rows += [
                ("CLI CPU user+sys (s)", "cpu_s", 1, 2),
                ("CLI peak RSS (MB)", "peak_rss_kb", 1 / 1024.0, 1),
            ]
        for title, key, scale, digits in rows:
            s = spread([run.get(key) * scale if run.get(key) is not None else None for run in group])
            if s is None:
                out.write("  %-46s %10s\n" % (title, "-"))
                continue
            out.write("  %-46s %10s   %s..%s\n" % (title, fmt(s[0], digits), fmt(s[1], digits), fmt(s[2], digits)))
        missing = sorted({w for run in group for w in run.get("waits_not_found_ms", [])})
        if missing:
            out.write("  (wait lines with no gap long enough, not counted as pauses: %s ms)\n"
                      % ", ".join(map(str, missing)))
        out.write("  %-28s %5s %15s %15s %15s %15s\n" % ("turns, updater's time (ms)", "n", "median", "p90", "p99", "max"))
        for kind in TURN_ORDER:
            stats = [run["turns"][kind] for run in group]
            if not any(s["n"] for s in stats):
                continue
            cells = []
            for key in ("median", "p90", "p99", "max"):
                s = spread([st[key] for st in stats])
                cells.append("%6s %8s" % (fmt(s[0], 2), "(" + fmt(s[1], 2) + ".." + fmt(s[2], 2) + ")")
                             if s else "-")
            out.write("  %-28s %5d %s\n" % (kind, stats[0]["n"], " ".join(cells)))
        if probe:
            s = spread([run["client_reaction"]["median"] for run in group])
            out.write("  %-28s %5d %6s %8s\n" % ("the client's own time", group[0]["client_reaction"]["n"],
                                                fmt(s[0], 3), "(" + fmt(s[1], 3) + ".." + fmt(s[2], 3) + ")"))
            out.write("  A client that sends each record the moment its answer is in: its turns are what the\n"
                      "  link and the machine add to a turn measured this way; the updater's turns include it too.\n")


def bank_records(text):
    """A record count that fits one 32 KB bank."""
    n = int(text)
    if not 1 <= n <= 2048:
        raise argparse.ArgumentTypeError("from 1 to 2048 records of 16 bytes fit one bank")
    return n


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)

    p = sub.add_parser("package", help="copy a package and give it one full 32 KB PSD bank")
    p.add_argument("--source", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--records", type=bank_records, default=2048, help="16-byte records (2048: the whole 32 KB)")
    p.add_argument("--file", default="PSD_FULL.HEX")
    p.set_defaults(run=cmd_package)

    p = sub.add_parser("rusage", help="run a command, write its CPU time and peak RSS")
    p.add_argument("--out", required=True)
    p.add_argument("argv", nargs=argparse.REMAINDER, help="-- COMMAND [ARG...]")
    p.set_defaults(run=cmd_rusage)

    p = sub.add_parser("probe", help="upload records with no time between answer and request")
    link = p.add_mutually_exclusive_group(required=True)
    link.add_argument("--port", help="the pseudo-terminal's path")
    link.add_argument("--tcp", help="HOST:PORT")
    p.add_argument("--records", type=bank_records, default=200)
    p.add_argument("--device-code", type=int, default=32)
    p.add_argument("--out", required=True)
    p.set_defaults(run=cmd_probe)

    p = sub.add_parser("run", help="one run's figures as JSON")
    p.add_argument("--transcript", required=True)
    p.add_argument("--state-dir")
    p.add_argument("--rusage")
    p.add_argument("--package", help="the package folder, for its wait lines")
    p.add_argument("--label", required=True)
    p.add_argument("--baud", type=int, required=True, help="0: unpaced")
    p.add_argument("--turnaround-ms", type=float, default=0.0)
    p.add_argument("--jtag-pause-ms", type=float, default=1000.0)
    p.add_argument("--wall-ms", type=float)
    p.add_argument("--probe", help="the probe's own result: the run was the probe's, not the updater's")
    p.add_argument("--out", required=True)
    p.set_defaults(run=cmd_run)

    p = sub.add_parser("summary", help="median and spread over repeats")
    p.add_argument("results", nargs="+")
    p.set_defaults(run=cmd_summary)

    args = parser.parse_args()
    return args.run(args) or 0


if __name__ == "__main__":
    sys.exit(main())
