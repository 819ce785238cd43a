#!/usr/bin/python3
"""A peer of the built-in server, driven by Python's ftplib.

argv: port. stdin: a JSON list of steps. stdout: a JSON list with one result per step, each with
"reply" (the server's final reply) or "error" (the refusal's text), and "data"/"lines" for reads.
Names and data travel as Windows-1252 bytes; JSON carries them as latin-1 code points.
"""
import ftplib
import io
import json
import os
import socket
import sys
import time


def generated(seed, size):
    # Same formula as the tests' C++ side.
    return bytes(((i * 131 + seed * 17 + (i >> 8)) & 0xFF) for i in range(size))


def wait_for(path, timeout=20.0):
    end = time.monotonic() + timeout
    while not os.path.exists(path) and time.monotonic() < end:
        time.sleep(0.02)


def store_announced(ftp, step, data):
    # STOR by hand, so the peer can say it has sent the command before any reply comes, and can
    # pause in the middle of the data.
    host, port = ftp.makepasv()
    conn = socket.create_connection((host, port), timeout=30)
    ftp.putcmd(("APPE " if step.get("append") else "STOR ") + step["path"])
    print("SENT", file=sys.stderr, flush=True)
    resp = ftp.getresp()
    if not resp.startswith("1"):
        conn.close()
        raise ftplib.error_reply(resp)
    half = len(data) // 2
    conn.sendall(data[:half])
    if "pause_until" in step:
        wait_for(step["pause_until"])
    conn.sendall(data[half:])
    conn.close()
    return ftp.voidresp()


def run(port, steps):
    ftp = ftplib.FTP(encoding="latin-1")
    ftp.connect("127.0.0.1", port, timeout=30)
    results = []
    for step in steps:
        op = step["op"]
        result = {}
        try:
            if op == "login":
                result["reply"] = ftp.login(step["user"], step["password"])
            elif op == "cmd":
                result["reply"] = ftp.sendcmd(step["line"])
            elif op in ("stor", "stor_announced"):
                if "seed" in step:
                    data = generated(step["seed"], step["size"])
                else:
                    data = step["data"].encode("latin-1")
                if op == "stor_announced":
                    result["reply"] = store_announced(ftp, step, data)
                else:
                    verb = "APPE " if step.get("append") else "STOR "
                    result["reply"] = ftp.storbinary(verb + step["path"], io.BytesIO(data))
            elif op == "retr":
                buf = bytearray()
                result["reply"] = ftp.retrbinary("RETR " + step["path"], buf.extend)
                if "seed" in step:
                    result["whole"] = bytes(buf) == generated(step["seed"], step["size"])
                else:
                    result["data"] = buf.decode("latin-1")
            elif op in ("list", "nlst"):
                lines = []
                verb = "LIST" if op == "list" else "NLST"
                command = verb + (" " + step["path"] if "path" in step else "")
                result["reply"] = ftp.retrlines(command, lines.append)
                result["lines"] = lines
            elif op == "rename":
                result["reply"] = ftp.rename(step["from"], step["to"])
            elif op == "quit":
                result["reply"] = ftp.quit()
            else:
                result["error"] = "unknown step " + op
        except (ftplib.Error, OSError, EOFError) as error:
            result["error"] = str(error)
        results.append(result)
    return results


if __name__ == "__main__":
    print(json.dumps(run(int(sys.argv[1]), json.load(sys.stdin))))
