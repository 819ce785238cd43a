#!/usr/bin/python3
"""Drives the built-in FTP server with Python's ftplib and raw sockets and checks every reply
code and text exactly. Run by ftp_server_peers_test: ftplib_check.py PORT ROOT SECTION.
Prints one line per failed check and exits 1 if any failed."""

import ftplib
import io
import os
import re
import socket
import sys
import threading
import time

HOST = "127.0.0.1"
FOREIGN = "127.0.0.2"
TIMEOUT = 20
PORT = int(sys.argv[1])
ROOT = sys.argv[2]
SECTION = sys.argv[3]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def expect(reply, wanted, what=""):
    check(reply == wanted, f"{what}: got {reply!r}, wanted {wanted!r}")


def command(ftp, line):
    """The raw reply to one command, errors included."""
    try:
        return ftp.sendcmd(line)
    except ftplib.Error as error:
        return str(error)


def session(user="tester", password="secret"):
    ftp = ftplib.FTP()
    ftp.connect(HOST, PORT, timeout=TIMEOUT)
    ftp.login(user, password)
    return ftp


def disk(path):
    return os.path.join(ROOT, path.lstrip("/"))


def write_disk(path, data):
    with open(disk(path), "wb") as f:
        f.write(data)


def read_disk(path):
    with open(disk(path), "rb") as f:
        return f.read()


def retrieve(ftp, cmd, rest=None):
    out = io.BytesIO()
    reply = ftp.retrbinary(cmd, out.write, rest=rest)
    return reply, out.getvalue()


class Raw:
    """A control connection without ftplib's checks, for what ftplib refuses to send."""

    def __init__(self):
        self.sock = socket.create_connection((HOST, PORT), timeout=TIMEOUT)
        self.file = self.sock.makefile("rb")
        self.greeting = self.line()

    def line(self):
        return self.file.readline().decode("latin-1").rstrip("\r\n")

    def send(self, data):
        self.sock.sendall(data)

    def ask(self, data):
        self.send(data)
        return self.line()

    def login(self):
        self.ask(b"USER tester\r\n")
        return self.ask(b"PASS secret\r\n")

    def close(self):
        self.file.close()
        self.sock.close()


def pasv_port(reply):
    numbers = re.search(r"\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", reply).groups()
    return int(numbers[4]) * 256 + int(numbers[5])


# --- sections ------------------------------------------------------------------------------------


def before_login():
    ftp = ftplib.FTP()
    ftp.connect(HOST, PORT, timeout=TIMEOUT)
    expect(ftp.getwelcome(), "220 Indy FTP Server ready.", "greeting")
    expect(command(ftp, "SYST"), "215 WIN32", "SYST")
    feat = command(ftp, "FEAT")
    check(feat.startswith("211-") and feat.endswith("211 End."), f"FEAT shape: {feat!r}")
    check("MLST" not in feat and "MLSD" not in feat, "FEAT offers no MLST")
    for feature in ("SIZE", "REST STREAM", "EPSV", "EPRT", "MDTM"):
        check(f"\n {feature}" in feat, f"FEAT offers {feature}")
    expect(command(ftp, "NOOP"), "200 NOOP command successful.", "NOOP before login")
    check(command(ftp, "HELP").startswith("214-"), "HELP before login")
    expect(command(ftp, "OPTS UTF8 ON"), "501 Option not supported.", "OPTS UTF8 ON")
    for line in ("PWD", "CWD /", "LIST", "RETR a.txt", "STOR x", "DELE a.txt", "MKD d", "PASV",
                 "PORT 127,0,0,1,4,1", "SIZE a.txt", "SITE HELP", "XYZZ"):
        expect(command(ftp, line), "530 Not logged in.", f"{line} before login")
    expect(command(ftp, "PASS secret"), "503 Login with USER first.", "PASS before USER")
    expect(command(ftp, "USER tester"), "331 User name okay, need password.", "USER")
    expect(command(ftp, "PASS wrong"), "530 Not logged in.", "refused password")
    expect(command(ftp, "PWD"), "530 Not logged in.", "PWD after refused login")
    for name in ("anonymous", "ftp"):
        command(ftp, "USER " + name)
        expect(command(ftp, "PASS secret"), "530 Not logged in.", f"{name} goes to the hook")
    command(ftp, "USER tester")
    expect(command(ftp, "PASS secret"), "230 User logged in, proceed.", "login")
    command(ftp, "CWD /deep")
    command(ftp, "USER router")
    expect(command(ftp, "PWD"), "530 Not logged in.", "a new USER ends the old login")
    command(ftp, "PASS secret")
    expect(command(ftp, "PWD"), '257 "/" is current directory.', "a new login starts at /")
    expect(command(ftp, "QUIT"), "221 Goodbye.", "QUIT")


def directories():
    os.makedirs(disk("sub/deeper"), exist_ok=True)
    ftp = session()
    expect(command(ftp, "PWD"), '257 "/" is current directory.', "PWD at start")
    expect(command(ftp, "CWD sub"), "250 Requested file action okay, completed.", "CWD")
    expect(command(ftp, "XPWD"), '257 "/sub" is current directory.', "XPWD")
    expect(command(ftp, "XCWD deeper"), "250 Requested file action okay, completed.", "XCWD")
    expect(command(ftp, "PWD"), '257 "/sub/deeper" is current directory.', "nested")
    expect(command(ftp, "CDUP"), "250 Requested file action okay, completed.", "CDUP")
    expect(command(ftp, "PWD"), '257 "/sub" is current directory.', "after CDUP")
    command(ftp, "CWD ../../../..")
    expect(command(ftp, "PWD"), '257 "/" is current directory.', "climb stops at /")
    command(ftp, "CWD /sub/../../../etc")
    expect(command(ftp, "PWD"), '257 "/etc" is current directory.', "climb then descend")
    command(ftp, "CWD \\sub\\.\\deeper\\")
    expect(command(ftp, "PWD"), '257 "/sub/deeper" is current directory.', "backslashes")
    command(ftp, "CDUP")
    command(ftp, "CDUP")
    command(ftp, "CDUP")
    expect(command(ftp, "PWD"), '257 "/" is current directory.', "CDUP at root")
    expect(command(ftp, "MKD made"), '257 "/made" directory created.', "MKD")
    check(os.path.isdir(disk("made")), "MKD made the directory")
    expect(command(ftp, "MKD made"), '257 "/made" directory created.', "MKD of existing")
    expect(command(ftp, "XMKD sub/x\"q"), '257 "/sub/x""q" directory created.', "XMKD quote")
    expect(command(ftp, "RMD made"), "250 Requested file action okay, completed.", "RMD")
    check(not os.path.exists(disk("made")), "RMD removed the directory")
    expect(command(ftp, "XRMD nothere"), "250 Requested file action okay, completed.",
           "RMD of missing dir")
    expect(command(ftp, "RMD sub"), "250 Requested file action okay, completed.",
           "RMD of non-empty dir")
    check(os.path.isdir(disk("sub/deeper")), "non-empty dir stays")
    expect(command(ftp, "MKD throwdir"), "500 boom in handler", "exception reply")
    expect(command(ftp, "NOOP"), "200 NOOP command successful.", "connection goes on")
    long_name = "n" * 300
    expect(command(ftp, "CWD " + long_name), "501 Path too long.", "name over the limit")
    ftp.quit()


def settings_commands():
    ftp = session()
    table = [("TYPE I", "200 Type set to I."), ("TYPE A", "200 Type set to A."),
             ("TYPE L 8", "200 Type set to I."), ("TYPE E", "504 Command not implemented for "
                                                  "that parameter."),
             ("TYPE", "501 Syntax error in parameters or arguments."),
             ("MODE S", "200 Mode set to S."),
             ("MODE B", "504 Command not implemented for that parameter."),
             ("STRU F", "200 Structure set to F."),
             ("STRU R", "504 Command not implemented for that parameter."),
             ("ALLO 1000", "202 Command not implemented, superfluous at this site."),
             ("ABOR", "226 ABOR command successful."),
             ("SITE CHMOD 777 a", "500 Invalid SITE command."), ("SITE", "500 Invalid SITE command."),
             ("XYZZ", "500 Syntax error, command unrecognized."),
             ("STAT", "500 Syntax error, command unrecognized."),
             ("MLSD", "500 Syntax error, command unrecognized."),
             ("REST abc", "501 Syntax error in parameters or arguments."),
             ("REST -1", "501 Syntax error in parameters or arguments."),
             ("RNTO x", "503 Bad sequence of commands."),
             ("EPSV 2", "522 Network protocol not supported, use (1)"),
             ("EPRT |3|::1|5000|", "522 Network protocol not supported, use (1,2)"),
             ("EPRT junk", "501 Illegal EPRT command."),
             ("PORT 1,2,3", "501 Illegal PORT command."),
             ("PORT 127,0,0,1,0,0", "501 Illegal PORT command."),
             ("PORT 127,0,0,1,256,1", "501 Illegal PORT command."),
             ("OPTS UTF8 OFF", "200 UTF8 mode disabled.")]
    for line, wanted in table:
        expect(command(ftp, line), wanted, line)
    check(command(ftp, "HELP").endswith("214 Help complete."), "HELP after login")
    ftp.quit()


def files(passive):
    ftp = session()
    ftp.set_pasv(passive)
    mode = "passive" if passive else "active"
    data = bytes(range(256)) * 4000 + b"\xe5\xff\r\n"
    expect(ftp.storbinary("STOR up.bin", io.BytesIO(data)), "226 Transfer complete.",
           f"STOR {mode}")
    check(read_disk("up.bin") == data, f"stored bytes {mode}")
    expect(command(ftp, "SIZE up.bin"), f"213 {len(data)}", "SIZE")
    expect(command(ftp, "SIZE missing.bin"), "550 File not found.", "SIZE missing")
    reply, got = retrieve(ftp, "RETR up.bin")
    expect(reply, "226 Transfer complete.", f"RETR {mode}")
    check(got == data, f"retrieved bytes {mode}")
    reply, got = retrieve(ftp, "RETR up.bin", rest=1000)
    check(got == data[1000:], f"REST + RETR {mode}")
    ftp.storbinary("APPE up.bin", io.BytesIO(b"tail"))
    check(read_disk("up.bin") == data + b"tail", f"APPE {mode}")
    ftp.storbinary("APPE fresh.bin", io.BytesIO(b"new"))
    check(read_disk("fresh.bin") == b"new", f"APPE creates {mode}")
    ftp.storbinary("STOR up.bin", io.BytesIO(b"XYZ"), rest=2)
    check(read_disk("up.bin")[:5] == data[:2] + b"XYZ", f"REST + STOR {mode}")
    check(len(read_disk("up.bin")) == len(data) + 4, f"REST + STOR keeps the rest {mode}")
    expect(command(ftp, "REST 999999999"), "350 Restarting at 999999999. Send STORE or RETRIEVE.",
           "REST")
    expect(command(ftp, "RETR fresh.bin"),
           "554 Requested action not taken: invalid REST parameter.", "REST past the end")
    write_disk("nostream.txt", b"x")
    expect(command(ftp, "RETR nostream.txt"),
           "550 Requested action aborted: local error in processing.", "RETR without stream")
    expect(command(ftp, "STOR nostream2.txt"),
           "550 Requested action aborted: local error in processing.", "STOR without stream")
    command(ftp, "PASV")
    expect(command(ftp, "RETR throw.bin"), "500 boom in handler", "RETR event throws")
    expect(command(ftp, "LIST"), "425 Can't open data connection.", "the PASV is used up")
    expect(command(ftp, "LIST throw"), "500 boom in handler", "LIST event throws")
    expect(command(ftp, "RETR missing.bin"),
           "550 Requested action aborted: local error in processing.", "RETR of missing file")
    expect(command(ftp, "RNFR fresh.bin"), "350 Requested file action pending further information.",
           "RNFR")
    expect(command(ftp, "RNTO renamed.bin"), "250 Requested file action okay, completed.", "RNTO")
    check(read_disk("renamed.bin") == b"new" and not os.path.exists(disk("fresh.bin")),
          f"rename {mode}")
    command(ftp, "RNFR renamed.bin")
    command(ftp, "NOOP")
    expect(command(ftp, "RNTO again.bin"), "503 Bad sequence of commands.", "RNTO not after RNFR")
    command(ftp, "RNFR nothere.bin")
    expect(command(ftp, "RNTO other.bin"), "250 Requested file action okay, completed.",
           "rename of missing file")
    expect(command(ftp, "DELE renamed.bin"), "250 Requested file action okay, completed.", "DELE")
    check(not os.path.exists(disk("renamed.bin")), f"DELE removed {mode}")
    expect(command(ftp, "DELE renamed.bin"), "250 Requested file action okay, completed.",
           "DELE of missing")
    mdtm = command(ftp, "MDTM up.bin")
    check(re.fullmatch(r"213 \d{14}", mdtm) is not None, f"MDTM: {mdtm!r}")
    expect(command(ftp, "MDTM missing.bin"), "550 File not found.", "MDTM missing")

    os.makedirs(disk("listed"), exist_ok=True)
    write_disk("listed/prog.nc", b"G0 X0\r\n")
    old = time.mktime((2020, 1, 2, 10, 0, 0, 0, 0, -1))
    write_disk("listed/old.nc", b"old")
    os.utime(disk("listed/old.nc"), (old, old))
    lines = []
    expect(ftp.retrlines("LIST listed", lines.append), "226 Transfer complete.", f"LIST {mode}")
    unix = re.compile(r"^([-d])[-rwx]{9} 1 owner group +(\d+) "
                      r"([A-Z][a-z]{2}) ([ \d]\d) (\d\d:\d\d| \d{4}) (.+)$")
    parsed = {}
    for line in lines:
        match = unix.match(line)
        check(match is not None, f"listing line {line!r}")
        if match:
            parsed[match.group(6)] = match.groups()
    check(parsed.get("prog.nc", ())[:2] == ("-", "7"), "file line")
    check(parsed.get("old.nc", ())[2:5] == ("Jan", " 2", " 2020"), "old file shows its year")
    check(re.fullmatch(r"\d\d:\d\d", parsed.get("prog.nc", ("",) * 5)[4]) is not None,
          "recent file shows its time")
    check(parsed.get("..", ("",))[0] == "d", "directory line")
    lines = []
    ftp.retrlines("LIST -la /listed", lines.append)
    check(len(lines) == 4, f"LIST with switches: {lines!r}")
    expect(sorted(ftp.nlst("listed")), ["old.nc", "prog.nc"], f"NLST {mode}")
    ftp.cwd("listed")
    expect(sorted(ftp.nlst()), ["old.nc", "prog.nc"], "NLST of current dir")
    ftp.quit()

    # Names are Windows-1252 bytes on the wire and pass through unchanged, 0xFF included.
    ftp = ftplib.FTP(encoding="latin-1")
    ftp.connect(HOST, PORT, timeout=TIMEOUT)
    ftp.login("tester", "secret")
    ftp.set_pasv(passive)
    name = "Fl\xe5te \xff\xe6.nc"
    ftp.storbinary("STOR " + name, io.BytesIO(b"8bit"))
    check(name in ftp.nlst("/"), f"8-bit name listed {mode}")
    check(retrieve(ftp, "RETR " + name)[1] == b"8bit", f"8-bit name retrieved {mode}")
    ftp.delete(name)
    ftp.quit()


def extended_modes():
    ftp = session()
    write_disk("e.bin", b"extended")
    reply = command(ftp, "EPSV")
    match = re.fullmatch(r"229 Entering Extended Passive Mode \(\|\|\|(\d+)\|\)", reply)
    check(match is not None, f"EPSV reply {reply!r}")
    data = socket.create_connection((HOST, int(match.group(1))), timeout=TIMEOUT)
    expect(command(ftp, "RETR e.bin"), "150 Opening ASCII mode data connection for e.bin.",
           "RETR after EPSV")
    check(data.makefile("rb").read() == b"extended", "EPSV data")
    data.close()
    expect(ftp.voidresp(), "226 Transfer complete.", "end of EPSV transfer")

    listener = socket.create_server((HOST, 0))
    port = listener.getsockname()[1]
    expect(command(ftp, f"EPRT |1|{HOST}|{port}|"), "200 Command okay.", "EPRT")
    ftp.putcmd("RETR e.bin")
    check(ftp.getresp().startswith("150"), "RETR after EPRT")
    conn, _ = listener.accept()
    check(conn.makefile("rb").read() == b"extended", "EPRT data")
    conn.close()
    expect(ftp.voidresp(), "226 Transfer complete.", "end of EPRT transfer")
    listener.close()

    reply = command(ftp, "PASV")
    check(re.fullmatch(r"227 Entering Passive Mode \(127,0,0,1,\d+,\d+\)\.", reply) is not None,
          f"PASV reply {reply!r}")
    ftp.quit()

    router = session("router")
    reply = command(router, "PASV")
    check(re.fullmatch(r"227 Entering Passive Mode \(10,1,2,3,\d+,\d+\)\.", reply) is not None,
          f"passive reply hook: {reply!r}")
    router.quit()


def bounce():
    ftp = session()
    write_disk("b.bin", b"bounce")
    foreign = socket.create_server((FOREIGN, 0))
    foreign.settimeout(1)
    port = foreign.getsockname()[1]
    hi, lo = divmod(port, 256)
    expect(command(ftp, f"PORT 127,0,0,2,{hi},{lo}"),
           "501 Rejected data connection to foreign address.", "PORT bounce")
    expect(command(ftp, f"EPRT |1|{FOREIGN}|{port}|"),
           "501 Rejected data connection to foreign address.", "EPRT bounce")
    expect(command(ftp, "RETR b.bin"), "425 Can't open data connection.", "no data connection")
    try:
        foreign.accept()
        check(False, "the server connected to the foreign address")
    except socket.timeout:
        pass
    foreign.close()

    # A passive connection from another host is dropped; the peer's own one is then served.
    port = pasv_port(command(ftp, "PASV"))
    intruder = socket.socket()
    intruder.bind((FOREIGN, 0))
    intruder.settimeout(TIMEOUT)
    intruder.connect((HOST, port))
    ftp.putcmd("RETR b.bin")
    time.sleep(0.3)
    data = socket.create_connection((HOST, port), timeout=TIMEOUT)
    check(ftp.getresp().startswith("150"), "RETR with the right peer")
    check(data.makefile("rb").read() == b"bounce", "the peer's data")
    try:
        check(intruder.recv(100) == b"", "the intruder got nothing")
    except ConnectionResetError:
        pass
    expect(ftp.voidresp(), "226 Transfer complete.", "after intruder")
    intruder.close()
    data.close()
    ftp.quit()


def hostile_lines():
    raw = Raw()
    expect(raw.ask(b"NOOP " + b"x" * 5000 + b"\r\n"), "500 Command line too long.",
           "over-long line")
    expect(raw.ask(b"NOOP\r\n"), "200 NOOP command successful.", "after over-long line")
    raw.send(b"y" * (3 << 20))
    expect(raw.ask(b"\r\n"), "500 Command line too long.", "3 MiB line")
    expect(raw.ask(b"NOOP\r\n"), "200 NOOP command successful.", "after 3 MiB line")
    expect(raw.login(), "230 User logged in, proceed.", "raw login")
    expect(raw.ask(b"CWD a\rb\r\n"), "501 Syntax error in parameters or arguments.", "CR in arg")
    expect(raw.ask(b"CWD a\x00b\r\n"), "501 Syntax error in parameters or arguments.", "NUL")
    expect(raw.ask(b"PWD\r\n"), '257 "/" is current directory.', "CWD with CR did nothing")
    expect(raw.ask(b"noop\n"), "200 NOOP command successful.", "bare LF and lower case")
    expect(raw.ask(b"\xff\xf4\xff\xf2NOOP\r\n"), "200 NOOP command successful.", "Telnet IP/DM")
    expect(raw.ask(b"\r\n"), "500 Syntax error, command unrecognized.", "empty line")
    raw.close()
    # Junk and a silent peer cost nothing: the server still serves.
    junk = socket.create_connection((HOST, PORT), timeout=TIMEOUT)
    junk.sendall(os.urandom(20000))
    junk.close()
    silent = socket.create_connection((HOST, PORT), timeout=TIMEOUT)
    ftp = session()
    expect(command(ftp, "NOOP"), "200 NOOP command successful.", "after junk")
    ftp.quit()
    silent.close()


def broken_transfers():
    write_disk("big.bin", os.urandom(20 << 20))
    for passive in (True, False):
        ftp = session()
        ftp.set_pasv(passive)
        conn = ftp.transfercmd("RETR big.bin")
        conn.recv(65536)
        conn.close()
        ftp.sock.close()
        ftp = session()
        ftp.set_pasv(passive)
        conn = ftp.transfercmd("STOR half.bin")
        conn.sendall(b"h" * 100000)
        conn.close()
        ftp.sock.close()
    ftp = session()
    reply, got = retrieve(ftp, "RETR big.bin")
    check(got == read_disk("big.bin"), "serving goes on after broken transfers")

    # ABOR while the peer has stopped reading: the transfer ends with 426, then ABOR gets 226.
    conn = ftp.transfercmd("RETR big.bin")
    conn.recv(1000)
    ftp.sock.sendall(b"ABOR\r\n")
    expect(ftp.getline(), "426 Connection closed; transfer aborted.", "aborted transfer")
    expect(ftp.getline(), "226 ABOR command successful.", "ABOR reply")
    conn.close()
    expect(command(ftp, "NOOP"), "200 NOOP command successful.", "after ABOR")

    # An all-or-nothing stream from the event is kept only when the upload completes.
    write_disk("atomic.bin", b"old")
    conn = ftp.transfercmd("STOR atomic.bin")
    conn.sendall(b"n" * 100000)
    ftp.sock.sendall(b"ABOR\r\n")
    expect(ftp.getline(), "426 Connection closed; transfer aborted.", "aborted upload")
    expect(ftp.getline(), "226 ABOR command successful.", "ABOR of upload")
    conn.close()
    check(read_disk("atomic.bin") == b"old", "aborted all-or-nothing upload leaves the old file")
    ftp.storbinary("STOR atomic.bin", io.BytesIO(b"new"))
    check(read_disk("atomic.bin") == b"new", "complete all-or-nothing upload replaces it")
    ftp.quit()


def concurrent():
    write_disk("shared.bin", os.urandom(1 << 20))
    expected = read_disk("shared.bin")
    errors = []

    def worker(n):
        try:
            ftp = session()
            data = os.urandom(50000 + n)
            ftp.storbinary(f"STOR c{n}.bin", io.BytesIO(data))
            _, got = retrieve(ftp, f"RETR c{n}.bin")
            _, shared = retrieve(ftp, "RETR shared.bin")
            if got != data or shared != expected:
                errors.append(f"worker {n}: wrong data")
            ftp.quit()
        except Exception as error:  # noqa: BLE001 - reported as a failure
            errors.append(f"worker {n}: {error!r}")

    threads = [threading.Thread(target=worker, args=(n,)) for n in range(20)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(TIMEOUT * 3)
    check(not errors, f"concurrent sessions: {errors}")


SECTIONS = {
    "before_login": before_login,
    "directories": directories,
    "settings": settings_commands,
    "files_passive": lambda: files(True),
    "files_active": lambda: files(False),
    "extended_modes": extended_modes,
    "bounce": bounce,
    "hostile_lines": hostile_lines,
    "broken_transfers": broken_transfers,
    "concurrent": concurrent,
}

try:
    SECTIONS[SECTION]()
except Exception as error:  # noqa: BLE001 - any escape is a failed check
    failures.append(f"{SECTION} raised {error!r}")
    print("FAIL:", failures[-1], flush=True)
sys.exit(1 if failures else 0)
