"""Watch mode on production lines: one orbex-updater-cli --watch against L simulated lines
(orbex-devsim --units N --baud B --transcript FILE), each handing it N devices one after another.

Prints, per line, the units per hour against the wire-bound ideal, and for the command line its CPU
time and resident memory after each unit, so that growth per unit shows. Reports; asserts nothing.
The exit status is 1 only when the watch did not end with every unit passed.

The ideal of a line counts, for each unit, the least time its update can take on the wire (every
byte both ways at ten bits a byte, the device's turnaround, the JTAG engine's pause before a play
and the scripts' waits: what bench/wire_report.py calls wire + device + pauses) plus the time the
line itself keeps the updater from the next unit: the unit stays --hold-ms after its update, then
the line is empty for --gap-ms. That time is the line's, not the updater's: a line that hands over
the next device sooner is faster whatever the updater does. The measured span runs from the first
unit's first answer to the last unit's final acknowledgement (FI), so the ratio is
(N x ideal update + (N - 1) x (hold + gap)) / measured span.

    python3 bench/watch_report.py --cli CLI --devsim DEVSIM --package DIR [--lines 4] [--units 10]
        [--transport pty|tcp] [--baud 57600] [--gap-ms 3000] [--hold-ms 1000] [--keep DIR]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wire_report  # noqa: E402  (the wire's arithmetic, shared)

JTAG_PAUSE_MS = 1000  # kOpenPauseMs of src/engines/JtagEngine.h


def start_line(args, work, index):
    """A simulated line; returns the process and the CLI's link options."""
    folder = os.path.join(work, f"line{index}")
    os.makedirs(folder)
    link = ["--pty"] if args.transport == "pty" else ["--tcp", "127.0.0.1:0"]
    out = open(os.path.join(folder, "address"), "w+")
    process = subprocess.Popen(
        [args.devsim, *link, "--units", str(args.units), "--baud", str(args.baud), "--gap-ms",
         str(args.gap_ms), "--hold-ms", str(args.hold_ms), "--device-id", f"{(index + 1) * 0x1000:04X}",
         "--transcript", os.path.join(folder, "transcript.jsonl")],
        stdout=out, stderr=subprocess.DEVNULL)
    for _ in range(100):
        out.seek(0)
        address = out.readline().strip()
        if address:
            break
        time.sleep(0.05)
    option = "--port" if args.transport == "pty" else "--tcp"
    return process, [option, address], folder


def proc_sample(pid):
    """CPU seconds (user + system) and resident MB of a process now."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    with open(f"/proc/{pid}/status") as f:
        rss_kb = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return cpu, rss_kb / 1024


def run_watch(args, links):
    """Runs the watch; returns its exit status, its unit events and a sample after each unit."""
    command = [args.cli, "--base-dir", args.package, "--timeout", "30", "--json", "--watch", "--units",
               str(args.units), *links]
    cli = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    units, samples = [], []
    for line in cli.stdout:
        event = json.loads(line)
        if event.get("event") == "unit":
            units.append(event)
            try:
                samples.append(proc_sample(cli.pid))
            except OSError:
                pass
    return cli.wait(), units, samples


def unit_spans(entries):
    """The transcript's exchanges cut into units at the simulator's unit-leave events."""
    units, current = [], []
    for e in entries:
        if e.get("event") == "unit-leave":
            units.append(current)
            current = []
        elif "rx" in e:
            current.append(e)
    if current:
        units.append(current)
    return units


def ideal_update_ms(exchanges, args, waits):
    """The least time the unit's update takes on the wire: from its first answered device query to
    its FI, every byte at ten bits a byte, the turnaround, the pauses."""
    update = []
    for e in exchanges:
        if e.get("sent") is False:
            continue
        update.append(e)
        if e.get("step") == "FI":
            break
    # The probes of the departure wait after FI, and the queries of the wait before it, are no part
    # of the update; its first query answered is.
    last_query = max((i for i, e in enumerate(update) if e.get("step") == "query"), default=0)
    update = update[last_query:]
    figures = wire_report.analyse(update, args.baud, 0, JTAG_PAUSE_MS, waits)
    wire_ms = (figures["transcript_bytes_to_device"] + figures["transcript_bytes_from_device"]) * figures["byte_ms"]
    pauses = figures["jtag_pauses"] * JTAG_PAUSE_MS + sum(figures["waits_ms"])
    return wire_ms + figures["device_ms"] + pauses, (float(update[0]["t_ms"]), float(update[-1]["t_ms"]))


def line_figures(folder, args, waits):
    entries = wire_report.load_transcript(os.path.join(folder, "transcript.jsonl"))
    ideals, first_start, last_end = [], None, None
    for exchanges in unit_spans(entries):
        if not any(e.get("step") == "FI" for e in exchanges):
            continue
        ideal, (start, end) = ideal_update_ms(exchanges, args, waits)
        ideals.append(ideal)
        first_start = start if first_start is None else first_start
        last_end = end
    n = len(ideals)
    if n == 0:
        return None
    measured = last_end - first_start
    ideal_span = sum(ideals) + (n - 1) * (args.hold_ms + args.gap_ms)
    return {"units": n, "measured_s": measured / 1000, "ideal_s": ideal_span / 1000,
            "ideal_update_s": sum(ideals) / n / 1000,
            "units_per_hour": n * 3600000 / measured if measured > 0 else 0,
            "ideal_units_per_hour": n * 3600000 / ideal_span, "ratio": ideal_span / measured}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--devsim", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--lines", type=int, default=4)
    parser.add_argument("--units", type=int, default=10)
    parser.add_argument("--transport", choices=["pty", "tcp"], default="pty")
    parser.add_argument("--baud", type=int, default=57600)
    parser.add_argument("--gap-ms", type=int, default=3000)
    parser.add_argument("--hold-ms", type=int, default=1000)
    parser.add_argument("--keep", help="keep the transcripts there")
    args = parser.parse_args()

    work = args.keep or tempfile.mkdtemp(prefix="orbex-bench-watch.")
    os.makedirs(work, exist_ok=True)
    lines = [start_line(args, work, i) for i in range(args.lines)]
    links = [word for _, link, _ in lines for word in link]
    status, units, samples = run_watch(args, links)
    for process, _, _ in lines:
        process.terminate()
        process.wait()
    waits = wire_report.script_waits(args.package, "script.ini")
    print(f"{args.lines} lines x {args.units} units, {args.transport}, {args.baud} bit/s, "
          f"gap {args.gap_ms} ms, hold {args.hold_ms} ms; watch exit status {status}, {len(units)} units")
    print(f"{'line':<5} {'units':>5} {'update ideal (s)':>16} {'span (s)':>9} {'ideal span (s)':>14} "
          f"{'units/h':>8} {'ideal units/h':>13} {'ratio':>6}")
    for index, (_, _, folder) in enumerate(lines):
        f = line_figures(folder, args, waits)
        if f is None:
            print(f"{index + 1:<5} no unit completed")
            continue
        print(f"{index + 1:<5} {f['units']:>5} {f['ideal_update_s']:>16.2f} {f['measured_s']:>9.2f} "
              f"{f['ideal_s']:>14.2f} {f['units_per_hour']:>8.1f} {f['ideal_units_per_hour']:>13.1f} "
              f"{f['ratio']:>6.3f}")
    if samples:
        print("CLI after each unit (in the order units ended): CPU seconds, resident MB")
        print("  CPU: " + " ".join(f"{cpu:.2f}" for cpu, _ in samples))
        print("  RSS: " + " ".join(f"{rss:.1f}" for _, rss in samples))
        quarter = max(1, len(samples) // 4)
        first, last = samples[:quarter], samples[-quarter:]
        cpu_first = (first[-1][0] - samples[0][0]) / max(1, len(first) - 1) if len(first) > 1 else None
        cpu_last = (last[-1][0] - last[0][0]) / max(1, len(last) - 1) if len(last) > 1 else None
        if cpu_first is not None and cpu_last is not None:
            print(f"  CPU per unit, first quarter {cpu_first:.3f} s, last quarter {cpu_last:.3f} s")
        print(f"  RSS after the first unit {samples[0][1]:.1f} MB, after the last {samples[-1][1]:.1f} MB")
    ok = status == 0 and len(units) == args.lines * args.units and all(u["result"] == "passed" for u in units)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
