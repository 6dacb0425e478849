#!/usr/bin/env python3
"""A name server of a test's own, for a test that runs in a network namespace of its own with an
/etc/resolv.conf that names it (tests/core/tst_RoomPictureRequest.cpp): the machine's resolver, and
so every lookup of the program under test, asks it.

    name_server.py --listen 127.0.0.1 --port 53 --rule SUFFIX ADDRESS SECONDS [--rule ...]

A name that ends in SUFFIX (the first rule that matches) is answered with ADDRESS (an IPv4 address:
one A record; AAAA questions get no record; "-": the name does not exist) after SECONDS; any other
name does not exist. A line "RULE SUFFIX ADDRESS SECONDS" on standard input sets the rule of SUFFIX
anew (questions from then on get its answer) and is acknowledged with "RULED SUFFIX". Prints
"READY" once it listens, then for every question "ASK <name> <type>" when it arrives and
"ANSWER <name> <type>" just before the answer goes out, so the test can tell what was answered
before what.
"""

import argparse
import asyncio
import ipaddress
import os
import stat
import struct
import sys

TYPE_A = 1
TYPE_AAAA = 28


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def parse_question(packet):
    """The query's id, flags, question section (raw), name and type; None when it is no query."""
    if len(packet) < 12:
        return None
    ident, flags, qdcount = struct.unpack("!HHH", packet[:6])
    if flags & 0x8000 or qdcount != 1:
        return None
    labels = []
    at = 12
    while True:
        if at >= len(packet):
            return None
        length = packet[at]
        at += 1
        if length == 0:
            break
        if length & 0xC0 or at + length > len(packet):
            return None
        labels.append(packet[at:at + length].decode("ascii", "replace").lower())
        at += length
    if at + 4 > len(packet):
        return None
    qtype, _ = struct.unpack("!HH", packet[at:at + 4])
    return ident, flags, packet[12:at + 4], ".".join(labels), qtype


def answer(ident, flags, question, address, qtype):
    rcode = 3 if address is None else 0  # NXDOMAIN, or NOERROR
    records = []
    if address is not None and qtype == TYPE_A:
        records.append(struct.pack("!HHHIH", 0xC00C, TYPE_A, 1, 0, 4) + address.packed)
    header = struct.pack("!HHHHHH", ident, 0x8180 | (flags & 0x0100) | rcode, 1, len(records), 0, 0)
    return header + question + b"".join(records)


class NameServer(asyncio.DatagramProtocol):
    def __init__(self, rules):
        self.rules = rules
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, peer):
        parsed = parse_question(data)
        if parsed is None:
            return
        ident, flags, question, name, qtype = parsed
        say("ASK %s %d" % (name, qtype))
        address, delay = None, 0.0
        for suffix, rule_address, rule_delay in list(self.rules):
            if name == suffix or name.endswith("." + suffix):
                address, delay = rule_address, rule_delay
                break
        reply = answer(ident, flags, question, address, qtype)

        def send():
            say("ANSWER %s %d" % (name, qtype))
            self.transport.sendto(reply, peer)

        if delay > 0:
            asyncio.get_running_loop().call_later(delay, send)
        else:
            send()


def parse_rule(suffix, address, seconds):
    return (suffix.lower().rstrip("."), None if address == "-" else ipaddress.IPv4Address(address),
            float(seconds))


async def read_commands(rules):
    try:
        if not stat.S_ISFIFO(os.fstat(sys.stdin.fileno()).st_mode):
            return  # commands come through a pipe only
    except (OSError, ValueError):
        return
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        words = line.decode("ascii", "replace").split()
        if len(words) == 4 and words[0] == "RULE":
            rule = parse_rule(*words[1:])
            rules[:] = [rule] + [r for r in rules if r[0] != rule[0]]
            say("RULED %s" % rule[0])


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=53)
    parser.add_argument("--rule", nargs=3, action="append", default=[],
                        metavar=("SUFFIX", "ADDRESS", "SECONDS"))
    args = parser.parse_args()
    rules = [parse_rule(*rule) for rule in args.rule]
    loop = asyncio.get_running_loop()
    await loop.create_datagram_endpoint(lambda: NameServer(rules), local_addr=(args.listen, args.port))
    say("READY")
    await read_commands(rules)
    await asyncio.Event().wait()


if __name__ == "__main__":
    asyncio.run(main())
