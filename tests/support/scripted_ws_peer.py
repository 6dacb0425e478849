#!/usr/bin/python3
"""A hostile WebSocket peer on loopback for the channel tests.

    scripted_ws_peer.py silent
        accepts every connection and never answers its opening handshake
    scripted_ws_peer.py huge PATH [CAP]
        answers every handshake; a connection to PATH (the query aside) gets one frame
        announcing 1 GiB, then zero bytes until CAP bytes (64 MiB unless given) are out. A
        connection to /loopback/trtc (the real-time room's control channel) that is not the
        target is told the room was entered, so that the media channel opens.
    scripted_ws_peer.py mute [OPS]
        answers every handshake and every ping; of the calls it gets, answers those named in OPS
        (comma-separated, e.g. "login,enterRoom") as a service that grants them would, and never
        the others
    scripted_ws_peer.py late SECONDS
        answers every handshake and ping at once, and every call after SECONDS
    scripted_ws_peer.py trickle SECONDS
        answers every handshake; the answer to the first call goes out one byte every SECONDS
        (its frame header too), and nothing after it; pings are answered until it starts
    scripted_ws_peer.py deaf
        answers every handshake and every call at once, and never a ping
    scripted_ws_peer.py refuse
        answers every opening handshake with 403 and a reason that quotes the request's target
        decoded, as some proxies do ("Forbidden for /path?token=a b")
    scripted_ws_peer.py drop OPS
        answers every handshake and ping at once, and every call at once except the first call of
        each op named in OPS (comma-separated), which it never answers. Its answers tell the calls
        apart: the Nth call of an op (counted over all connections, from 1) is answered with the
        message "call N"; an entry with the result N, a start of publication with the task
        "task-N", an IM search with the group "call N"

Calls are the frames of the IM channel ({"op", "seq", ...}: answered {"op": "result", "seq",
"code": 0}) and of the real-time room's control channel ({"op", ...}: answered with the callback
that reports the call's success, e.g. {"ev": "onEnterRoom", "result": 1}); the real-time room's
calls that wait for no answer get none.

Prints "READY <port>" once it listens, then per target connection of "huge" "DROPPED <bytes>" when
the client closes it before CAP, or "SENT <bytes>" when CAP went out with the connection still
open; the other scripted modes print "CALL <op>" for each call they get and "CLOSED" when a
connection ends, "late" prints "ANSWERED <op>" once it answered one, and "drop" "DROPPED <op>"
for each call it leaves unanswered.
"""
import asyncio
import base64
import hashlib
import json
import struct
import sys
import urllib.parse

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
ANNOUNCED = 1 << 30
CHUNK = 256 * 1024


def frame(opcode, payload_length, payload=b""):
    if payload_length < 126:
        head = struct.pack("!BB", 0x80 | opcode, payload_length)
    elif payload_length < 65536:
        head = struct.pack("!BBH", 0x80 | opcode, 126, payload_length)
    else:
        head = struct.pack("!BBQ", 0x80 | opcode, 127, payload_length)
    return head + payload


async def handshake(reader, writer):
    request = await reader.readuntil(b"\r\n\r\n")
    lines = request.decode("latin-1").split("\r\n")
    path = lines[0].split(" ")[1]
    key = ""
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "sec-websocket-key":
            key = value.strip()
    accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()
    writer.write(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
    await writer.drain()
    return path


async def drain_reads(reader):
    try:
        while await reader.read(65536):
            pass
    except ConnectionError:
        pass


def report(line):
    print(line, flush=True)


# What the real-time room's control channel answers for each call that waits for an answer.
TRTC_ANSWERS = {
    "enterRoom": {"ev": "onEnterRoom", "result": 1, "media": "t"},
    "exitRoom": {"ev": "onExitRoom", "reason": 0},
    "startPublishMediaStream": {"ev": "onStartPublishMediaStream", "task_id": "task-1", "code": 0,
                                "message": ""},
    "updatePublishMediaStream": {"ev": "onUpdatePublishMediaStream", "code": 0, "message": ""},
    "stopPublishMediaStream": {"ev": "onStopPublishMediaStream", "code": 0, "message": ""},
}


def answer_to(call, nth=None):
    """The granting answer to a call frame, as text; None for a call that waits for none. With
    `nth` (the call's number among those of its op) the answer names it."""
    if "seq" in call:
        answer = {"op": "result", "seq": call["seq"], "code": 0, "desc": "", "groups": []}
        if nth is not None:
            answer["desc"] = "call %d" % nth
            if call.get("op") == "searchGroups":
                answer["groups"] = [{"groupID": "call %d" % nth}]
        return json.dumps(answer)
    answer = TRTC_ANSWERS.get(call.get("op"))
    if answer is None:
        return None
    answer = dict(answer)
    if "code" in answer and answer["ev"] != "onStartPublishMediaStream":
        answer["task_id"] = call.get("task_id", "")
    if nth is not None:
        if "message" in answer:
            answer["message"] = "call %d" % nth
        if answer["ev"] == "onEnterRoom":
            answer["result"] = nth
        elif answer["ev"] == "onStartPublishMediaStream":
            answer["task_id"] = "task-%d" % nth
    return json.dumps(answer)


async def read_message(reader):
    """One whole message from the client (masked frames): (opcode, payload); control frames come
    on their own, fragments are joined."""
    opcode, parts = None, []
    while True:
        b0, b1 = await reader.readexactly(2)
        length = b1 & 0x7F
        if length == 126:
            length = struct.unpack("!H", await reader.readexactly(2))[0]
        elif length == 127:
            length = struct.unpack("!Q", await reader.readexactly(8))[0]
        mask = await reader.readexactly(4) if b1 & 0x80 else b"\0\0\0\0"
        data = await reader.readexactly(length)
        payload = bytes(c ^ mask[i % 4] for i, c in enumerate(data))
        if b0 & 0x08:  # a control frame, possibly between fragments
            return b0 & 0x0F, payload
        if opcode is None:
            opcode = b0 & 0x0F
        parts.append(payload)
        if b0 & 0x80:
            return opcode, b"".join(parts)


async def converse(reader, writer, mode, arg, counts):
    """The scripted modes after the handshake. `counts`: the calls of each op so far, over every
    connection."""
    answered = set(arg.split(",")) if mode == "mute" and arg else set()
    dropped = set(arg.split(",")) if mode == "drop" and arg else set()
    trickled = False

    async def send_later(op, text, delay):
        await asyncio.sleep(delay)
        try:
            writer.write(frame(0x1, len(text), text))
            await writer.drain()
        except ConnectionError:
            return  # the client gave the channel up meanwhile
        report("ANSWERED %s" % op)

    async def trickle(data, pause):
        try:
            for i in range(len(data)):
                writer.write(data[i:i + 1])
                await writer.drain()
                await asyncio.sleep(pause)
        except ConnectionError:
            pass

    try:
        while True:
            opcode, payload = await read_message(reader)
            if opcode == 0x8:
                writer.write(frame(0x8, len(payload[:2]), payload[:2]))
                await writer.drain()
                return
            if opcode == 0x9:
                # A pong cannot go out in the middle of the trickled frame.
                if mode != "deaf" and not trickled:
                    writer.write(frame(0xA, len(payload), payload))
                    await writer.drain()
                continue
            if opcode != 0x1:
                continue
            try:
                call = json.loads(payload)
            except ValueError:
                continue
            if not isinstance(call, dict):
                continue
            op = call.get("op")
            report("CALL %s" % op)
            counts[op] = counts.get(op, 0) + 1
            answer = answer_to(call, counts[op] if mode == "drop" else None)
            if answer is None:
                continue
            text = answer.encode()
            if mode == "drop":
                if op in dropped and counts[op] == 1:
                    report("DROPPED %s" % op)
                    continue
                writer.write(frame(0x1, len(text), text))
                await writer.drain()
            elif mode in ("deaf", "mute") and (mode == "deaf" or op in answered):
                writer.write(frame(0x1, len(text), text))
                await writer.drain()
            elif mode == "late":
                asyncio.ensure_future(send_later(op, text, float(arg)))
            elif mode == "trickle" and not trickled:
                trickled = True
                asyncio.ensure_future(trickle(frame(0x1, len(text), text), float(arg)))
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        report("CLOSED")


async def main():
    mode = sys.argv[1]
    target = sys.argv[2] if len(sys.argv) > 2 else ""
    cap = int(sys.argv[3]) if len(sys.argv) > 3 else 64 * 1024 * 1024
    counts = {}

    async def serve(reader, writer):
        if mode == "silent":
            await drain_reads(reader)
            writer.close()
            return
        if mode == "refuse":
            try:
                request = await reader.readuntil(b"\r\n\r\n")
            except (asyncio.IncompleteReadError, ConnectionError):
                return
            quoted = urllib.parse.unquote(request.decode("latin-1").split("\r\n")[0].split(" ")[1])
            writer.write(("HTTP/1.1 403 Forbidden for %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                          % quoted).encode("utf-8"))
            await writer.drain()
            writer.close()
            report("REFUSED")
            return
        try:
            path = await handshake(reader, writer)
        except (asyncio.IncompleteReadError, ConnectionError):
            return
        if mode != "huge":
            await converse(reader, writer, mode, target, counts)
            writer.close()
            return
        if path.split("?")[0] != target:
            if path.split("?")[0] == "/loopback/trtc":
                text = json.dumps({"ev": "onEnterRoom", "result": 1, "media": "t"}).encode()
                writer.write(frame(0x1, len(text), text))
            await drain_reads(reader)
            return
        reads = asyncio.ensure_future(drain_reads(reader))
        sent = 0
        try:
            # Binary for the media channel, text elsewhere (zero bytes are valid UTF-8).
            writer.write(frame(0x2 if "/media" in path else 0x1, ANNOUNCED))
            zeros = bytes(CHUNK)
            while sent < cap and not reads.done():
                writer.write(zeros)
                await writer.drain()
                sent += CHUNK
        except ConnectionError:
            pass
        if sent < cap or reads.done():
            report("DROPPED %d" % sent)
            return
        report("SENT %d" % sent)
        await reads
        report("DROPPED %d" % sent)

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    report("READY %d" % server.sockets[0].getsockname()[1])
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
