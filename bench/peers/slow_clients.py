#!/usr/bin/python3
"""Slow clients beside a probe, against one server on loopback.

    slow_clients.py PORT PATH CLIENTS SECONDS

CLIENTS connections each send one byte of a request header every 3 s and never finish it.
Meanwhile a probe asks for PATH once a second, each on a new connection with its own 5 s
limit. Prints one line of KEY=VALUE: the probes made, those answered (200 and complete)
within 1 s, the worst probe latency in ms (a probe that got no whole answer counts as its
limit), and how many slow clients connected and how many the server still held at the end.
Everything is bounded: connecting takes at most 5 s, the load SECONDS, the last probes 5 s.
"""
import socket
import sys
import threading
import time

HOST = "127.0.0.1"
PROBE_LIMIT = 5.0
BYTE_EVERY = 3.0
# A header that is never ended: the server must keep waiting for the rest.
SLOW_REQUEST = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 64


def probe(port, path, results, lock):
    started = time.monotonic()
    ok = False
    try:
        with socket.create_connection((HOST, port), timeout=PROBE_LIMIT) as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % (path, HOST)).encode())
            data = b""
            while time.monotonic() - started < PROBE_LIMIT:
                s.settimeout(max(0.01, PROBE_LIMIT - (time.monotonic() - started)))
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
                if complete(data):
                    break
            ok = data.startswith(b"HTTP/1.1 200") and complete(data)
    except OSError:
        ok = False
    elapsed = time.monotonic() - started
    with lock:
        results.append((ok, elapsed if ok else PROBE_LIMIT))


def complete(data):
    """Whether data holds a whole response: by Content-Length, a last chunk, or (closed) as read."""
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        return False
    fields = {}
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        fields[name.strip().lower()] = value.strip().lower()
    if b"content-length" in fields:
        return len(body) >= int(fields[b"content-length"])
    if fields.get(b"transfer-encoding") == b"chunked":
        return body.endswith(b"0\r\n\r\n")
    return False


def main():
    port, path, clients, seconds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    slow = []
    opening = time.monotonic()
    for _ in range(clients):
        if time.monotonic() - opening > 5:
            break
        try:
            s = socket.create_connection((HOST, port), timeout=2)
            s.sendall(SLOW_REQUEST[:1])
            slow.append([s, 1])
        except OSError:
            pass
    connected = len(slow)

    results, lock, probes = [], threading.Lock(), []
    start = time.monotonic()
    next_byte = start + BYTE_EVERY
    next_probe = start + 1
    while time.monotonic() - start < seconds:
        now = time.monotonic()
        if now >= next_probe:
            t = threading.Thread(target=probe, args=(port, path, results, lock), daemon=True)
            t.start()
            probes.append(t)
            next_probe += 1
        if now >= next_byte:
            for entry in slow:
                if entry[0] is None:
                    continue
                try:
                    entry[0].settimeout(0.05)
                    entry[0].sendall(SLOW_REQUEST[entry[1] : entry[1] + 1])
                    entry[1] += 1
                except OSError:
                    entry[0].close()
                    entry[0] = None
            next_byte += BYTE_EVERY
        time.sleep(0.05)
    for t in probes:
        t.join(PROBE_LIMIT + 1)

    # A connection the server closed reads as end of file (or an error) at once.
    held = 0
    for entry in slow:
        if entry[0] is None:
            continue
        try:
            entry[0].setblocking(False)
            if entry[0].recv(1) != b"":
                held += 1
        except BlockingIOError:
            held += 1
        except OSError:
            pass
        entry[0].close()

    with lock:
        done = list(results)
    missing = len(probes) - len(done)
    answered = sum(1 for ok, elapsed in done if ok and elapsed <= 1.0)
    worst = max([elapsed for _, elapsed in done] + [PROBE_LIMIT] * (missing > 0), default=0)
    print(
        "probes=%d answered_1s=%d worst_ms=%.0f failed=%d slow_connected=%d slow_held=%d"
        % (len(probes), answered, worst * 1000, sum(1 for ok, _ in done if not ok) + missing, connected, held)
    )


if __name__ == "__main__":
    main()
