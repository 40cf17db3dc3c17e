#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Boots a QEMU guest with two real serial ports and runs commands in it.

The guest has a 16550A UART (/dev/ttyS1) and an FTDI USB adapter (/dev/ttyUSB0,
driven by ftdi_sio); the far end of each is a pty on this side, read at all
times (a USB pty nobody reads freezes the whole guest) and recorded, with a
time stamp per read, into the share the guest sees as /run/vmrig:

  far/ttyS1, far/ttyUSB   the bytes, appended as they come
  far/*.times             one line per read: seconds since boot, hex bytes
  req/N                   a guest asks for "unplug" or "replug" of the adapter;
                          the rig answers with req/N.done (or req/N.failed)

The host's / is shared read-only; the guest runs each command given after
"--" chrooted into it, so the build's own binaries run unchanged. Every step
has a time-out; a guest that stops answering fails the run with the last
lines of its console.

  vmrig.py [--cache DIR] -- COMMAND [ARG...] [--- COMMAND ...]
Exit: 0 all passed, 1 a command failed, 2 the guest failed, 77 no QEMU here.
"""
import argparse
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
BOOT_TIMEOUT = 180
MONITOR_TIMEOUT = 20
# An FTDI adapter with a serial number of its own, as most have: its by-id
# name stays the same on any USB port.
ADAPTER = "usb-serial,chardev=u1,id=ftdi1,always-plugged=on,serial=QV0001"


class GuestFailed(Exception):
    pass


def log(msg):
    print("vmrig: " + msg, flush=True)


class FarEnd(threading.Thread):
    """Reads a pty QEMU made for a port, always, and records what comes."""

    def __init__(self, path, share, name, start):
        super().__init__(daemon=True)
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)
        self.data = open(os.path.join(share, "far", name), "ab", buffering=0)
        self.times = open(os.path.join(share, "far", name + ".times"), "a", buffering=1)
        self.start_time = start
        self.stopping = False

    def run(self):
        while not self.stopping:
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                time.sleep(0.05)  # no guest side at the moment
                continue
            if not chunk:
                continue
            self.data.write(chunk)
            self.times.write("%.6f %s\n" % (time.monotonic() - self.start_time, chunk.hex()))


class Monitor:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(MONITOR_TIMEOUT)
        self.sock.connect(path)
        self.read_prompt()

    def read_prompt(self):
        got = b""
        deadline = time.monotonic() + MONITOR_TIMEOUT
        while not got.endswith(b"(qemu) "):
            if time.monotonic() > deadline:
                raise GuestFailed("the QEMU monitor stopped answering")
            chunk = self.sock.recv(4096)
            if not chunk:
                raise GuestFailed("the QEMU monitor went away")
            got += chunk
        return got.decode(errors="replace")

    def command(self, line):
        self.sock.sendall(line.encode() + b"\n")
        reply = self.read_prompt()
        # The monitor echoes the command; the rest up to the prompt is its answer.
        return reply.split("\n", 1)[1].rsplit("(qemu) ", 1)[0] if "\n" in reply else ""


class Guest:
    def __init__(self, cache, share):
        self.share = share
        self.console = os.path.join(share, "console.log")
        for sub in ("far", "cmd", "req"):
            os.makedirs(os.path.join(share, sub))
        # Software emulation always: a /dev/kvm that opens is no sign that KVM
        # works (nested, it can fail inside the guest with nothing printed).
        args = [
            "qemu-system-x86_64", "-nodefaults", "-no-user-config", "-display", "none",
            "-accel", "tcg", "-m", "1536", "-smp", "1", "-no-reboot",
            "-kernel", os.path.join(cache, "vmlinux"),
            "-initrd", os.path.join(cache, "initrd.gz"),
            "-append", "console=ttyS0 loglevel=6 panic=-1 rdinit=/init",
            "-chardev", "file,id=con,path=" + self.console, "-serial", "chardev:con",
            "-chardev", "pty,id=s1", "-device", "isa-serial,chardev=s1,index=1",
            "-device", "qemu-xhci,id=xhci",
            "-chardev", "pty,id=u1",
            "-device", ADAPTER,
            "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on",
            "-virtfs", "local,path=%s,mount_tag=rig,security_model=none" % share,
            "-monitor", "unix:%s,server=on,wait=off" % os.path.join(share, "monitor.sock"),
        ]
        self.start = time.monotonic()
        self.qemu = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.monitor = None
        deadline = time.monotonic() + MONITOR_TIMEOUT
        while self.monitor is None:
            self.check_alive()
            try:
                self.monitor = Monitor(os.path.join(share, "monitor.sock"))
            except OSError:
                if time.monotonic() > deadline:
                    raise GuestFailed("no QEMU monitor")
                time.sleep(0.1)
        ptys = {}
        for line in self.monitor.command("info chardev").splitlines():
            label, _, rest = line.partition(":")
            if rest.strip().startswith("filename=pty:"):
                ptys[label.strip()] = rest.strip()[len("filename=pty:"):]
        self.far = [FarEnd(ptys["s1"], share, "ttyS1", self.start),
                    FarEnd(ptys["u1"], share, "ttyUSB", self.start)]
        for far in self.far:
            far.start()
        self.plugged = True
        self.serve_stop = False
        self.server = threading.Thread(target=self.serve_requests, daemon=True)
        self.wait_for(lambda: os.path.exists(os.path.join(share, "ready")), BOOT_TIMEOUT, "boot")
        log("guest up after %.1f s" % (time.monotonic() - self.start))
        self.server.start()

    def check_alive(self):
        if self.qemu.poll() is not None:
            out = self.qemu.stdout.read().decode(errors="replace")
            raise GuestFailed("QEMU ended (%d): %s" % (self.qemu.returncode, out.strip()))

    def wait_for(self, done, timeout, what):
        deadline = time.monotonic() + timeout
        while not done():
            self.check_alive()
            if time.monotonic() > deadline:
                raise GuestFailed("%s: no answer within %d s" % (what, timeout))
            time.sleep(0.05)

    def console_tail(self, lines=40):
        try:
            with open(self.console, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def serve_requests(self):
        """Unplugs and replugs the adapter when a test in the guest asks."""
        req = os.path.join(self.share, "req")
        while not self.serve_stop:
            for name in sorted(os.listdir(req)):
                if "." in name:
                    continue
                path = os.path.join(req, name)
                try:
                    with open(path) as f:
                        what = f.read().strip()
                except OSError:
                    continue
                ok = self.plug(what)
                os.rename(path, path + (".done" if ok else ".failed"))
            time.sleep(0.02)

    def plug(self, what):
        try:
            if what == "unplug":
                reply = self.monitor.command("device_del ftdi1")
            elif what == "replug":
                # QEMU may hold the line's chardev a moment after device_del.
                deadline = time.monotonic() + 10
                while True:
                    reply = self.monitor.command("device_add " + ADAPTER)
                    if "in use" not in reply or time.monotonic() > deadline:
                        break
                    time.sleep(0.05)
            else:
                log("unknown request %r" % what)
                return False
        except (OSError, GuestFailed) as e:
            log("monitor: %s" % e)
            return False
        if reply.strip():
            log("monitor answered %s: %s" % (what, reply.strip()))
            return False
        log("%s at %.3f s" % (what, time.monotonic() - self.start))
        return True

    def run(self, number, argv, timeout):
        script = "#!/bin/sh\ncd /tmp\nexec %s\n" % " ".join(quote(a) for a in argv)
        path = os.path.join(self.share, "cmd", "%d.sh" % number)
        with open(path + ".part", "w") as f:
            f.write(script)
        os.rename(path + ".part", path)
        rc_path = os.path.join(self.share, "cmd", "%d.rc" % number)
        began = time.monotonic()
        try:
            self.wait_for(lambda: os.path.exists(rc_path), timeout, " ".join(argv))
        finally:
            out = os.path.join(self.share, "cmd", "%d.out" % number)
            if os.path.exists(out):
                with open(out, errors="replace") as f:
                    sys.stdout.write(f.read())
        with open(rc_path) as f:
            rc = int(f.read().strip() or "1")
        log("%s: exit %d after %.1f s" % (os.path.basename(argv[0]), rc, time.monotonic() - began))
        return rc

    def stop(self):
        self.serve_stop = True
        for far in self.far if hasattr(self, "far") else []:
            far.stopping = True
        if self.qemu.poll() is None:
            self.qemu.kill()
            self.qemu.wait(timeout=10)


def default_cache():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "quorvane-vmserial")


def quote(arg):
    return "'" + arg.replace("'", "'\\''") + "'"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cache", default=default_cache(),
                        help="where the kernel and initramfs are kept")
    parser.add_argument("--timeout", type=int, default=600, help="seconds for each command")
    parser.add_argument("commands", nargs=argparse.REMAINDER)
    opts = parser.parse_args()
    commands = [[]]
    for arg in opts.commands[1:] if opts.commands[:1] == ["--"] else opts.commands:
        if arg == "---":
            commands.append([])
        else:
            commands[-1].append(arg)
    commands = [c for c in commands if c]

    if not shutil.which("qemu-system-x86_64"):
        print("SKIP: qemu-system-x86_64 is not installed (tools/install-deps.sh --test)")
        return SKIP
    env = dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")  # depmod
    prepare = subprocess.run([os.path.join(HERE, "prepare.sh"), opts.cache], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=900)
    if prepare.returncode != 0:
        print(prepare.stdout.decode(errors="replace"))
        log("could not make the kernel and initramfs")
        return 2

    share = tempfile.mkdtemp(prefix="vmrig-")
    guest = None
    try:
        guest = Guest(opts.cache, share)
        failed = 0
        for number, argv in enumerate(commands):
            if guest.run(number, argv, opts.timeout) != 0:
                failed += 1
        return 1 if failed else 0
    except GuestFailed as e:
        log("the guest failed: %s" % e)
        log("its console last printed:\n" + (guest.console_tail() if guest else
                                             open(os.path.join(share, "console.log"),
                                                  errors="replace").read()[-4000:]
                                             if os.path.exists(os.path.join(share, "console.log"))
                                             else ""))
        return 2
    finally:
        if guest:
            guest.stop()
        shutil.rmtree(share, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
