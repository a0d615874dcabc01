#!/usr/bin/env python3
"""Writes the sample update package: scripts, Intel HEX images and the SVF effect file.

The output is the same on every run (no clock, no randomness), so the files kept in the repository
can be checked against a fresh run:

    python3 generate.py            # rewrite the package beside this script
    python3 generate.py --out DIR  # write it elsewhere (the package test compares the two)
"""

import argparse
import os

RECORD_BYTES = 16


def hex_record(rtype, address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def hex_file(base, data):
    lines = [hex_record(0x00, base + i, data[i:i + RECORD_BYTES]) for i in range(0, len(data), RECORD_BYTES)]
    lines.append(hex_record(0x01, 0, b""))
    return lines


def pattern(label, length, step, start):
    """A label, then bytes that change along the image so that a misplaced record shows in the sums."""
    data = bytearray(label.encode("ascii"))
    value = start
    while len(data) < length:
        data.append(value & 0xFF)
        value = (value * 5 + step) & 0xFF
    return bytes(data[:length])


# Component versions the package expects and writes (four hex digits each).
MB_MCU_VERSION = "0102"   # components 0..7: boot area and PSD banks
MB_CHAIN_VERSION = "0100"  # component 8: the JTAG chain
EXT_VERSION = "0100"       # component 9: the extension card

FILES = {
    "script.ini": [
        "rem Talvenor Orbex sample update package: main script",
        "rem CM runs MB/script.ini, C0 runs EXT/script.ini; M0 skips C0 when the card does not answer.",
        "prompt Sample package: motherboard and extension card",
        "M0",
        "CM",
        "C0",
    ],
    "readid.ini": [
        "rem Read Id: the boot loader handshake reports the device ID; MB/readid.ini reads the rest",
        "CM",
    ],
    "MB/script.ini": [
        "rem Motherboard: boot area, PSD banks 0 and 1, JTAG chain and their versions",
        "rem A component already at its version has its P and V lines skipped (Auto mode).",
        "T0 " + MB_MCU_VERSION,
        "T8 " + MB_CHAIN_VERSION,
        "PB BOOT.HEX",
        "P0 PSD_BANK0.HEX",
        "P1 PSD_BANK1.HEX",
        "V0 " + MB_MCU_VERSION,
        "D0",
        "D8",
        "P8 CHAIN.SVF",
        "F8",
        "V8 " + MB_CHAIN_VERSION,
        "wait 100",
        "RS",
    ],
    "MB/readid.ini": [
        "rem Motherboard identification: PSD 0, the JTAG chain and two component versions",
        "D0",
        "D8",
        "T0 " + MB_MCU_VERSION,
        "T8 " + MB_CHAIN_VERSION,
    ],
    "EXT/script.ini": [
        "rem Extension card: version check and write, then start the card",
        "T9 " + EXT_VERSION,
        "V9 " + EXT_VERSION,
        "UV " + EXT_VERSION,
        "FY",
    ],
    # The chain the simulator models by default: one device, IR 8 bits, IDCODE instruction 01,
    # IDCODE 2A5C3E1B; instruction 02 selects a 32-bit register that returns what was shifted in.
    "MB/CHAIN.SVF": [
        "// Talvenor Orbex sample effect file: one device, IR 8 bits, IDCODE instruction 01",
        "TRST OFF;",
        "ENDIR IDLE;",
        "ENDDR IDLE;",
        "STATE RESET;",
        "STATE IDLE;",
        "// The instruction register captures ...01; the IDCODE is checked under a mask.",
        "SIR 8 TDI (01) TDO (01) MASK (03);",
        "SDR 32 TDI (00000000) TDO (2A5C3E1B) MASK (0FFFFFFF);",
        "// Instruction 02: what goes into the register comes back out on the next scan.",
        "SIR 8 TDI (02);",
        "SDR 32 TDI (12345678);",
        "SDR 32 TDI (9ABCDEF0) TDO (12345678) MASK (FFFF00FF);",
        "// Ending in DRPAUSE leaves the register unchanged until the path passes DRUPDATE.",
        "ENDDR DRPAUSE;",
        "SDR 32 TDI (0F1E2D3C) TDO (9ABCDEF0) MASK (FFFFFFFF);",
        "ENDDR IDLE;",
        "STATE IDLE;",
        "RUNTEST 100 TCK;",
        "RUNTEST IDLE 1000 TCK;",
        "SDR 32 TDI (00000000) TDO (0F1E2D3C);",
        "SIR 8 TDI (FF);",
        "STATE RESET;",
    ],
    # Boot area image: 0x4000..0x5FFF holds the part the boot loader verifies.
    "MB/BOOT.HEX": hex_file(0x4000, pattern("ORBEX SAMPLE BOOT", 512, 3, 0x11)),
    # PSD bank 0 is verified over 0x0000..0x7FFF, bank 1 over 0x8000..0xFFFF.
    "MB/PSD_BANK0.HEX": hex_file(0x0000, pattern("ORBEX PSD BANK 0", 512, 7, 0x21)),
    "MB/PSD_BANK1.HEX": hex_file(0x8000, pattern("ORBEX PSD BANK 1", 512, 11, 0x31)),
    # The option block written at the end of every run of script.ini, at the top of the boot area.
    "BOOT_EXT_OPTION.HEX": hex_file(0x5FF0, pattern("ORBEX OPTIONS 01", 16, 1, 0)),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)),
                        help="folder to write the package into (default: beside this script)")
    args = parser.parse_args()
    for name, lines in sorted(FILES.items()):
        path = os.path.join(args.out, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="\n", encoding="ascii") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
