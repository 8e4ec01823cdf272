#!/usr/bin/env python3
"""Runs a door for one short session with its caller on a socket the door inherits (DOOR_COM1=fd:N).

Usage: door_session.py FOLDER PROGRAM CONFIG -- EXPECT SEND [EXPECT SEND]... -- FINAL

Waits (up to a generous timeout, on select, never a fixed time) for each EXPECT
text from the door and answers with SEND (\\r for CR); then waits for FINAL and
for the door to end, and fails unless it ended with exit code 0.
"""
import os
import select
import socket
import subprocess
import sys
import time

TIMEOUT = 120


def main():
    folder, program, config = sys.argv[1:4]
    rest = sys.argv[4:]
    first = rest.index("--")
    second = rest.index("--", first + 1)
    steps = rest[first + 1:second]
    final = rest[second + 1:]
    ours, theirs = socket.socketpair()
    line = theirs.fileno()
    env = dict(os.environ, DOOR_COM1=f"fd:{line}", DOOR_CONSOLE="none")
    env.pop("DOOR_LOG", None)
    door = subprocess.Popen([program, config], cwd=folder, env=env, pass_fds=(line,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    theirs.close()
    received = b""

    def wait_for(text):
        nonlocal received
        deadline = time.monotonic() + TIMEOUT
        while text.encode() not in received:
            left = deadline - time.monotonic()
            if left <= 0:
                sys.exit(f"{program}: no {text!r} within {TIMEOUT} s; received {received!r}")
            ready, _, _ = select.select([ours], [], [], left)
            if ready:
                chunk = ours.recv(65536)
                if not chunk:
                    sys.exit(f"{program}: the line closed before {text!r}; received {received!r}")
                received += chunk

    for expect, send in zip(steps[0::2], steps[1::2]):
        wait_for(expect)
        ours.sendall(send.replace("\\r", "\r").encode())
    for text in final:
        wait_for(text)
    try:
        code = door.wait(TIMEOUT)
    except subprocess.TimeoutExpired:
        door.kill()
        sys.exit(f"{program}: still running {TIMEOUT} s after the session")
    errors = door.stderr.read().decode(errors="replace")
    if code != 0:
        sys.exit(f"{program}: exit code {code}; standard error: {errors}")


if __name__ == "__main__":
    main()
