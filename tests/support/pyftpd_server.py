#!/usr/bin/python3
"""A pyftpdlib server for tests: binds a free loopback port, prints "PORT <n>" when ready.

Run with Debian's interpreter (/usr/bin/python3), which has python3-pyftpdlib.
"""
import argparse
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--user", default="user")
    p.add_argument("--password", default="secret")
    p.add_argument("--root", required=True)
    p.add_argument("--passive-ports", help="MIN-MAX")
    p.add_argument("--permit-foreign-addresses", action="store_true")
    p.add_argument("--command-log", help="file that receives every command line")
    p.add_argument("--refuse-size", action="store_true", help="answer SIZE with 502")
    p.add_argument("--dos-listing", action="store_true", help="LIST in DOS style")
    p.add_argument("--masquerade-address", help="address named in 227 replies")
    p.add_argument("--throttle", type=int, help="bytes per second on data connections")
    return p.parse_args()


class DosListingFS(AbstractedFS):
    """Lists like a Windows server: 'MM-DD-YY  HH:MMAM  <DIR>|size name'."""

    def format_list(self, basedir, listing, ignore_err=True):
        for name in listing:
            path = os.path.join(basedir, name)
            try:
                st = self.lstat(path)
            except OSError:
                if ignore_err:
                    continue
                raise
            t = time.localtime(st.st_mtime)
            stamp = time.strftime("%m-%d-%y  %I:%M%p", t)
            if os.path.isdir(path):
                line = "%s       <DIR>          %s\r\n" % (stamp, name)
            else:
                line = "%s %20d %s\r\n" % (stamp, st.st_size, name)
            yield line.encode("utf8", self.cmd_channel.unicode_errors)


def main():
    args = parse_args()
    log = open(args.command_log, "a", buffering=1) if args.command_log else None

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if log is not None:
                # The password never goes to the log.
                log.write(("PASS ****" if cmd == "PASS" else line) + "\n")
            if args.refuse_size and cmd == "SIZE":
                self.respond("502 Command not implemented.")
                return
            return super().pre_process_command(line, cmd, arg)

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0  # a refused login answers at once; tests stay fast
    Handler.permit_foreign_addresses = args.permit_foreign_addresses
    if args.passive_ports:
        low, high = (int(v) for v in args.passive_ports.split("-"))
        Handler.passive_ports = range(low, high + 1)
    if args.masquerade_address:
        Handler.masquerade_address = args.masquerade_address
    if args.dos_listing:
        Handler.abstracted_fs = DosListingFS
    if args.throttle:

        class Throttled(ThrottledDTPHandler):
            read_limit = args.throttle
            write_limit = args.throttle

        Handler.dtp_handler = Throttled
        Handler.use_sendfile = False  # sendfile() would bypass the limit

    server = FTPServer((args.host, 0), Handler)
    print("PORT %d" % server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    sys.exit(main())
