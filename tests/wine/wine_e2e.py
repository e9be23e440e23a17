#!/usr/bin/env python3
"""End-to-end tests of the filter library in Wine's DirectShow runtime.

For each bitness (the i686 library in the 32-bit prefix, the x86_64 one in the 64-bit
prefix): registration and what it leaves in the registry, the filter mapper's answer,
the async file source's type, every sample file played through the real graph and
compared with the native flvdmx and with ffmpeg's packet list, seeking in the graph,
Stop and a second Run, a refused file, DllCanUnloadNow, unregistration; then the
cross-compiled unit tests. Prints one line per check and a final "N passed, M failed".

usage: wine_e2e.py BUILD_ROOT   (BUILD_ROOT/win32, BUILD_ROOT/win64, BUILD_ROOT/gcc,
                                  prefixes in BUILD_ROOT/wine from setup_prefix.sh)
"""

import concurrent.futures
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from client_checks import ClientChecks

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
MEDIA = os.environ.get("FLVDMX_MEDIA_DIR", os.path.join(SOURCE, "tests", "media"))

CLSID = "{A4DFC4CD-DE89-4F91-AA8F-4BB2EB1C6BA9}"
KFLV = "{564C464B-0000-0010-8000-00AA00389B71}"
STREAM = "{E436EB83-524F-11CE-9F53-0020AF0BA770}"
ASYNC_READER = "{E436EBB5-524F-11CE-9F53-0020AF0BA770}"
LEGACY_CATEGORY = "{083863F1-70DE-11D0-BD40-00A0C911CE86}"
EXTRACT_IMAGE = "{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}"
PLAYER_LISTS = "HKLM\\SOFTWARE\\Microsoft\\MediaPlayer\\Player\\Extensions"
WMPLAYER_EXT = "HKLM\\SOFTWARE\\Microsoft\\Multimedia\\WMPlayer\\Extensions"
MCI_EXTENSIONS = "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\MCI Extensions"
STOP_AFTER_LAST = 260000  # a stream's last sample lasts 26 ms
TIMEOUT = 120


class Check:
    """Collects results; each check is a function that raises AssertionError on failure."""

    def __init__(self, label):
        self.label = label
        self.lines = []
        self.passed = 0
        self.failed = 0

    def run(self, name, fn, *args):
        begin = time.time()
        try:
            fn(*args)
        except AssertionError as e:
            self.failed += 1
            self.lines.append("FAIL %s %s: %s" % (self.label, name, str(e)[:2000]))
            return False
        except Exception as e:  # a broken check is a failed check
            self.failed += 1
            self.lines.append("FAIL %s %s: %s: %s" % (self.label, name, type(e).__name__, str(e)[:2000]))
            return False
        self.passed += 1
        self.lines.append("ok   %s %s (%.1f s)" % (self.label, name, time.time() - begin))
        return True


def expect(cond, message):
    if not cond:
        raise AssertionError(message)


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Prefix:
    """One Wine prefix with its built library and player."""

    def __init__(self, root, bits):
        self.bits = bits
        self.build = os.path.join(root, "win%d" % bits)
        self.dll = os.path.join(self.build, "server", "flvdmx.ax")
        self.exe = os.path.join(self.build, "tools", "flvgraph", "flvgraph.exe")
        self.conform = os.path.join(self.build, "tests", "wine", "conformance", "flvconform.exe")
        # Debian's "wine" runs Wine's own programs (reg, regsvr32) as 32-bit ones even in a
        # 64-bit prefix, where they see the 32-bit registry view: use the 64-bit loader there.
        wine64 = "/usr/lib/wine/wine64"
        self.loader = wine64 if bits == 64 and os.access(wine64, os.X_OK) else "wine"
        self.env = dict(os.environ)
        self.env.update(WINEPREFIX=os.path.join(root, "wine", "prefix%d" % bits), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        for var in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(var, None)
        # The sound device and GStreamer plugin folder setup_prefix.sh made for the prefix.
        self.env_file = self.env["WINEPREFIX"] + ".env"
        if os.path.isfile(self.env_file):
            with open(self.env_file) as f:
                self.env.update(line.rstrip("\n").split("=", 1) for line in f if "=" in line)

    def wine(self, args, timeout=TIMEOUT):
        # Output through files, not pipes: Wine's service processes that a command starts
        # inherit its handles and outlive it, and a pipe would then never reach its end.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            r = subprocess.run([self.loader] + args, env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                               timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(r.args, r.returncode, out.read().decode("utf-8", "replace"),
                                               err.read().decode("utf-8", "replace"))

    def graph(self, args, timeout=TIMEOUT):
        return self.wine([self.exe] + args, timeout)

    def reg_values(self, key):
        """The values of a key as {name: (type, data)} ("" for the default value), or None
        when the key is missing."""
        r = self.wine(["reg", "query", key])
        if r.returncode != 0:
            return None
        values = {}
        for line in r.stdout.splitlines():
            m = re.match(r"^    (.*?)    (REG_\w+)(?:    (.*))?$", line)
            if m:
                name = "" if m.group(1) in ("(Default)", "<NO NAME>") else m.group(1)
                values[name] = (m.group(2), m.group(3) or "")
        return values

    def start_server(self):
        """A persistent wineserver with the prefix's services up, so that each command
        afterwards starts quickly."""
        subprocess.run(["wineserver", "-p"], env=self.env, check=False)
        subprocess.run([self.loader, "wineboot", "-s"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, timeout=TIMEOUT)

    def stop_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, check=False)
        subprocess.run(["wineserver", "-w"], env=self.env, check=False)


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.strip()]


def per_pin(lines):
    """Lines grouped by pin, in delivery order; graph events (no pin) sorted under None."""
    pins = {}
    for line in lines:
        pins.setdefault(line.get("pin"), []).append(line)
    if None in pins:
        pins[None] = sorted(pins[None], key=lambda x: json.dumps(x, sort_keys=True))
    return pins


def diff_pins(a, b, what):
    for pin in sorted(set(a) | set(b), key=str):
        la, lb = a.get(pin, []), b.get(pin, [])
        for i, (x, y) in enumerate(zip(la, lb)):
            expect(x == y, "%s: pin %s line %d differs:\n  %s\n  %s" % (what, pin, i, x, y))
        expect(len(la) == len(lb), "%s: pin %s has %d lines against %d" % (what, pin, len(la), len(lb)))


# ---- references: the native flvdmx and ffmpeg


class Native:
    def __init__(self, root):
        self.exe = os.path.join(root, "gcc", "tools", "flvdmx", "flvdmx")
        self.cache = {}

    def run(self, args):
        key = tuple(args)
        if key not in self.cache:
            expect(os.access(self.exe, os.X_OK), "the native flvdmx is not built (%s)" % self.exe)
            self.cache[key] = subprocess.run([self.exe] + args, capture_output=True, text=True, timeout=TIMEOUT)
        return self.cache[key]


def committed_packets(csv):
    """The packet list ffprobe 7.1 made of an Enhanced FLV file (NAME.packets.csv): as
    ffmpeg_packets gives it, each sample lasting to the next packet's decode time."""
    rows = {}
    with open(csv) as f:
        for line in f:
            kind, pts, size, flags, digest, dts = line.strip().split(",")[:6]
            pin = {"video": "Video", "audio": "Audio"}.get(kind)
            if pin:
                rows.setdefault(pin, []).append((int(pts), int(dts), int(size), digest.split(":")[-1],
                                                 flags.startswith("K")))
    result = {}
    for pin, packets in rows.items():
        result[pin] = []
        for i, (pts, dts, size, digest, key) in enumerate(packets):
            start = pts * 10000
            stop = start + (packets[i + 1][1] - dts) * 10000 if i + 1 < len(packets) else start + STOP_AFTER_LAST
            result[pin].append({"start": start, "stop": stop, "size": size, "sha256": digest, "key": key})
    return result


def crafted_files():
    """The crafted Enhanced FLV files, which Debian 12's ffmpeg does not read: checked
    against their encoders' packets instead, and not played by the client programs."""
    return sorted(glob.glob(os.path.join(MEDIA, "crafted", "*.flv")))


def ffmpeg_packets(path):
    """{"Video": [...], "Audio": [...]}: pts in 100 ns, size, sha256 and key flag of each packet.
    The Enhanced FLV files (made by ffmpeg 7.1 with NAME.framemd5 beside them), which
    Debian 12's ffprobe misreads, take their committed packet list."""
    base = os.path.splitext(path)[0]
    if os.path.exists(base + ".framemd5"):
        return committed_packets(base + ".packets.csv")
    streams = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=index,codec_type",
                              "-of", "csv=p=0", path], capture_output=True, text=True, check=True).stdout
    kinds = {}
    for line in streams.split():
        index, kind = line.split(",")[:2]
        kinds[int(index)] = {"video": "Video", "audio": "Audio"}.get(kind)
    hashes = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0", "-c", "copy", "-f", "framehash",
                             "-hash", "sha256", "-"], capture_output=True, text=True, check=True).stdout
    # The times are ffprobe's (stream time base: FLV's milliseconds): with B-frames the
    # copy muxer of the hashes shifts them. A sample lasts to the next packet's decode time.
    flags = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts,dts,flags", "-of",
                            "csv=p=0", path], capture_output=True, text=True, check=True).stdout.split()
    keys = {}  # per stream, in demuxing order: (key, pts, dts)
    for row in flags:
        index, pts, dts, flag = row.split(",")[:4]
        keys.setdefault(int(index), []).append((flag.startswith("K"), int(pts), int(dts)))
    timebase = {}
    rows = {}  # per stream: the muxer may interleave the streams differently
    for line in hashes.splitlines():
        if line.startswith("#tb "):
            index, tb = line[4:].split(":")
            num, den = tb.strip().split("/")
            timebase[int(index)] = (int(num), int(den))
        elif line and not line.startswith("#"):
            f = [x.strip() for x in line.split(",")]
            rows.setdefault(int(f[0]), []).append((int(f[2]), int(f[4]), f[5]))
    result = {}
    for index, packets in rows.items():
        pin = kinds.get(index)
        expect(len(packets) == len(keys.get(index, [])), "ffmpeg and ffprobe disagree on stream %d of %s"
               % (index, path))
        if pin:
            probed = keys[index]
            result[pin] = []
            for i, ((_, size, digest), (key, pts, dts)) in enumerate(zip(packets, probed)):
                start = pts * 10000
                stop = start + (probed[i + 1][2] - dts) * 10000 if i + 1 < len(probed) else start + STOP_AFTER_LAST
                result[pin].append({"start": start, "stop": stop, "size": size, "sha256": digest, "key": key})
    return result


# ---- the checks of one prefix


class PrefixTests:
    def __init__(self, prefix, native, refs, media, scratch):
        self.p = prefix
        self.native = native
        self.refs = refs
        self.media = media
        self.scratch = os.path.join(scratch, "win%d" % prefix.bits)
        os.makedirs(self.scratch, exist_ok=True)
        self.check = Check("win%d" % prefix.bits)

    def run_all(self):
        c = self.check
        p = self.p
        c.run("built", self.built)
        if c.failed:
            return c
        p.start_server()
        try:
            if not c.run("regsvr32 registers", self.register):
                return c
            c.run("registry after registration", self.registry_after_register)
            c.run("mapper lists the filter at MERIT_NORMAL", self.mapper)
            c.run("async source offers the KFLV subtype", self.source_type)
            c.run("answers as Windows' splitters (flvconform.exe)", self.conformance)
            for path in self.media:
                name = os.path.basename(path)
                c.run("info %s equals flvdmx" % name, self.info_matches, path)
                c.run("packets %s equal flvdmx and ffmpeg" % name, self.packets_match, path)
            for path in crafted_files():
                name = "crafted/" + os.path.basename(path)
                c.run("info %s equals flvdmx" % name, self.info_matches, path)
                c.run("packets %s equal flvdmx and the encoder" % name, self.crafted_match, path)
            good = self.good_file()
            c.run("a sample file with video and audio plays", lambda: expect(good, "none of %s" % self.media))
            if good:
                c.run("start/stop/rate equal flvdmx", self.positions_match, good)
                c.run("text output equals flvdmx's", self.text_matches, good)
                c.run("seek while running, flushing", self.seek_during, good, False)
                c.run("seek while running, NoFlush", self.seek_during, good, True)
                c.run("Stop during a run and Run again", self.stop_and_rerun, good)
                c.run("refused file: graph stays usable", self.refused_then_good, good)
                c.run("damaged files equal flvdmx (error_abort)", self.damaged_match, good)
                c.run("DllCanUnloadNow after release", self.unload, good)
            ClientChecks(p, self.native, self.media, self.scratch).run(c)
            c.run("refused files: exit 1, one line on stderr", self.refused_files)
            c.run("bad options: exit 2", self.bad_options)
            c.run("second registration", self.register_again)
            c.run("regsvr32 /u unregisters", self.unregister)
        finally:
            p.stop_server()
        return c

    def built(self):
        expect(os.path.isfile(self.p.dll), "no library %s" % self.p.dll)
        expect(os.path.isfile(self.p.exe), "no player %s" % self.p.exe)
        expect(os.path.isfile(self.p.conform), "no conformance program %s" % self.p.conform)

    def good_file(self):
        """The first sample file with both pins, for the seeking and restarting checks."""
        for path in self.media:
            r = self.p.graph(["info", wine_path(path), "--json"])
            if r.returncode == 0 and len(json.loads(r.stdout)["pins"]) == 2:
                return path
        return None

    def conformance(self):
        """Our conformance program: the library loaded from its file, against what Windows'
        own splitters answer (the source recognises the file by the registered check bytes).
        Its full report, a line per check, goes beside the prefixes (BUILD_ROOT/wine/
        flvconform-winNN.txt); a failure names the checks that failed."""
        r = self.p.wine([self.p.conform, wine_path(self.p.dll), wine_path(MEDIA)])
        report = os.path.join(os.path.dirname(self.p.env["WINEPREFIX"]), "flvconform-win%d.txt" % self.p.bits)
        with open(report, "w") as f:
            f.write(r.stdout + r.stderr)
        summary = (r.stdout.strip().splitlines() or ["no output"])[-1]
        failures = [line for line in r.stdout.splitlines() if line.startswith("FAIL")]
        expect(r.returncode == 0 and not failures,
               "exit %d, %s:\n%s" % (r.returncode, summary, "\n".join(failures[:40]) or r.stderr.strip()[-2000:]))
        expect(re.match(r"^\d+ checks passed, 0 failed$", summary), "summary %r" % summary)

    def regsvr32(self, args):
        # The prefix's own bitness: system32's regsvr32 is 32-bit in a win32 prefix.
        return self.p.wine(["regsvr32"] + args + [wine_path(self.p.dll)])

    def register(self):
        r = self.regsvr32(["/s"])
        expect(r.returncode == 0, "regsvr32 /s exit %d: %s" % (r.returncode, r.stderr.strip()))

    # -- registry

    def expect_values(self, key, wanted):
        values = self.p.reg_values(key)
        expect(values is not None, "missing key %s" % key)
        for name, (typ, data) in wanted.items():
            expect(name in values, "%s: no value %r (has %s)" % (key, name, sorted(values)))
            got = values[name]
            expect(got[0] == typ and got[1].lower() == data.lower(),
                   "%s %r: %s %r, want %s %r" % (key, name, got[0], got[1], typ, data))
        return values

    def registry_after_register(self):
        clsid_key = "HKCR\\CLSID\\" + CLSID
        self.expect_values(clsid_key, {"": ("REG_SZ", "Korvath FLV Demultiplexer")})
        server = self.expect_values(clsid_key + "\\InprocServer32", {"ThreadingModel": ("REG_SZ", "Both")})
        expect(server[""][1].lower() == wine_path(self.p.dll).lower(),
               "InprocServer32 is %r, want %r" % (server[""][1], wine_path(self.p.dll)))
        instance = "HKCR\\CLSID\\%s\\Instance\\%s" % (LEGACY_CATEGORY, CLSID)
        values = self.expect_values(instance, {"FriendlyName": ("REG_SZ", "Korvath FLV Demultiplexer"),
                                               "CLSID": ("REG_SZ", CLSID)})
        expect(values.get("FilterData", ("",))[0] == "REG_BINARY", "no binary FilterData in %s" % instance)
        self.expect_values("HKCR\\Media Type\\%s\\%s" % (STREAM, KFLV),
                           {"Usage Count": ("REG_DWORD", "0x1"), "Source Filter": ("REG_SZ", ASYNC_READER),
                            "0": ("REG_SZ", "0,3,,464c56")})
        self.expect_values("HKCR\\Media Type\\Extensions\\.flv",
                           {"Source Filter": ("REG_SZ", ASYNC_READER), "Media Type": ("REG_SZ", STREAM),
                            "Subtype": ("REG_SZ", KFLV)})
        self.expect_values(PLAYER_LISTS + "\\Types", {"1": ("REG_SZ", "*.avi"), "3": ("REG_SZ", "*.flv")})
        self.expect_values(PLAYER_LISTS + "\\Descriptions", {"3": ("REG_SZ", "Flash Video (*.flv)")})
        self.expect_values(PLAYER_LISTS + "\\MUIDescriptions", {"3": ("REG_SZ", "Flash Video Format")})
        self.expect_values(WMPLAYER_EXT + "\\.flv", {"Runtime": ("REG_DWORD", "0x7"),
                                                     "Permissions": ("REG_DWORD", "0xf")})
        self.expect_values("HKCR\\.flv\\ShellEx\\" + EXTRACT_IMAGE,
                           {"": ("REG_SZ", "{c5a40261-cd64-4ccf-84cb-c394da41d590}")})
        self.expect_values(MCI_EXTENSIONS, {"flv": ("REG_SZ", "MPEGVideo"), "avi": ("REG_SZ", "AVIVideo")})

    def register_again(self):
        self.register()
        key = "HKCR\\Media Type\\%s\\%s" % (STREAM, KFLV)
        values = self.expect_values(key, {"Usage Count": ("REG_DWORD", "0x2"), "0": ("REG_SZ", "0,3,,464c56")})
        expect("1" not in values, "a second check-bytes value was added")
        types = self.p.reg_values(PLAYER_LISTS + "\\Types")
        expect(sorted(types) == ["1", "2", "3"], "media player Types list now %s" % sorted(types))

    def unregister(self):
        r = self.regsvr32(["/u", "/s"])
        expect(r.returncode == 0, "regsvr32 /u /s exit %d" % r.returncode)
        for key in ("HKCR\\CLSID\\" + CLSID, "HKCR\\CLSID\\%s\\Instance\\%s" % (LEGACY_CATEGORY, CLSID),
                    "HKCR\\Media Type\\%s\\%s" % (STREAM, KFLV), "HKCR\\Media Type\\Extensions\\.flv",
                    "HKCR\\.flv\\ShellEx\\" + EXTRACT_IMAGE):
            expect(self.p.reg_values(key) is None, "%s is still there" % key)
        self.expect_values(PLAYER_LISTS + "\\Types", {"3": ("REG_SZ", "*.flv")})
        self.expect_values(PLAYER_LISTS + "\\Descriptions", {"3": ("REG_SZ", "Flash Video (*.flv)")})
        self.expect_values(WMPLAYER_EXT + "\\.flv", {"Runtime": ("REG_DWORD", "0x7")})
        mci = self.expect_values(MCI_EXTENSIONS, {"avi": ("REG_SZ", "AVIVideo")})
        expect("flv" not in mci, "the MCI extension .flv is still there: %s" % (mci.get("flv"),))
        r = self.p.graph(["mapper"])
        expect(CLSID not in r.stdout.upper(), "the mapper still lists the filter: %s" % r.stdout)

    # -- mapper and source

    def mapper(self):
        r = self.p.graph(["mapper"])
        expect(r.returncode == 0, "flvgraph mapper exit %d: %s" % (r.returncode, r.stderr.strip()))
        found = [x for x in json_lines(r.stdout) if x["clsid"].upper() == CLSID]
        expect(len(found) == 1, "the filter is not listed once: %s" % r.stdout)
        expect(found[0]["merit"] == 0x600000, "merit %#x" % found[0]["merit"])
        expect(found[0]["name"] == "Korvath FLV Demultiplexer", "name %r" % found[0]["name"])

    def source_types(self, path):
        r = self.p.graph(["source", wine_path(path)])
        expect(r.returncode == 0, "flvgraph source exit %d: %s" % (r.returncode, r.stderr.strip()))
        types = json_lines(r.stdout)
        expect(types and all(t["source"] == ASYNC_READER for t in types), "source filter: %s" % r.stdout)
        return types

    def source_type(self):
        """By the extension (.flv) and by the check bytes alone (another name), the async
        file source offers Stream/KFLV first; other content under another name is not KFLV."""
        expect(self.media, "no sample file")
        renamed = os.path.join(self.scratch, "sample.dat")
        shutil.copyfile(self.media[0], renamed)
        text = os.path.join(self.scratch, "text.dat")
        with open(text, "wb") as f:
            f.write(b"not a flash video file\n")
        for path in (self.media[0], renamed):
            first = self.source_types(path)[0]
            expect(first["major_type"] == STREAM and first["subtype"] == KFLV,
                   "%s: first type %s" % (os.path.basename(path), first))
        expect(all(t["subtype"] != KFLV for t in self.source_types(text)), "text.dat is offered as KFLV")

    # -- playing the sample files

    def info_matches(self, path):
        want = self.native.run(["info", path, "--json"])
        got = self.p.graph(["info", wine_path(path), "--json"])
        expect(got.returncode == want.returncode,
               "exit %d, flvdmx %d: %s" % (got.returncode, want.returncode, got.stderr.strip()))
        if want.returncode != 0:
            expect(got.stdout == "", "output for a refused file")
            return
        w, g = json.loads(want.stdout), json.loads(got.stdout)
        for field in ("result", "duration", "avg_time_per_frame"):
            expect(g.get(field) == w.get(field), "%s: %r, flvdmx %r" % (field, g.get(field), w.get(field)))
        expect(len(g["pins"]) == len(w["pins"]), "pins: %s against %s" % (g["pins"], w["pins"]))
        for gp, wp in zip(g["pins"], w["pins"]):
            for field, value in wp.items():
                expect(gp.get(field) == value, "pin %s %s: %r, flvdmx %r" % (wp["name"], field, gp.get(field), value))

    def text_matches(self, path):
        """Without --json: the same columns as flvdmx, line for line per pin; the info table
        less the lines the graph cannot show (data offset, corrected back-links, the
        metadata codec ids and the Enhanced FLV tracks the scan recorded)."""
        want = self.native.run(["packets", path, "--hash", "--start", "0.5"])
        got = self.p.graph(["packets", wine_path(path), "--hash", "--start", "0.5"])
        expect(got.returncode == want.returncode == 0, "exit %d, flvdmx %d" % (got.returncode, want.returncode))
        by_pin = lambda text: per_pin([{"pin": line.split(" ", 1)[0], "line": line} for line in text.splitlines()])
        diff_pins(by_pin(got.stdout), by_pin(want.stdout), "text lines against flvdmx")
        want = self.native.run(["info", path])
        got = self.p.graph(["info", wine_path(path)])
        hidden = ("File ", "Data offset ", "Corrected back-links ", "Metadata ", "Video track ", "Audio track ")
        keep = lambda text: [line for line in text.splitlines() if not line.startswith(hidden)]
        expect(keep(got.stdout) == keep(want.stdout), "info table:\n%s\nflvdmx:\n%s" % (got.stdout, want.stdout))

    def packets(self, path, args):
        got = self.p.graph(["packets", wine_path(path), "--json"] + args)
        expect(got.returncode == 0, "flvgraph %s exit %d: stderr %r, stdout ends %r"
               % (args, got.returncode, got.stderr.strip(), got.stdout[-300:]))
        return json_lines(got.stdout)

    def compare_native(self, path, args):
        want = self.native.run(["packets", path, "--json"] + args)
        got = self.p.graph(["packets", wine_path(path), "--json"] + args)
        expect(got.returncode == want.returncode,
               "exit %d, flvdmx %d: %s" % (got.returncode, want.returncode, got.stderr.strip()))
        diff_pins(per_pin(json_lines(got.stdout)), per_pin(json_lines(want.stdout)), "against flvdmx")
        return json_lines(got.stdout)

    def packets_match(self, path):
        lines = self.compare_native(path, ["--hash"])
        if not lines:
            return
        ref = self.refs(path)
        for pin, samples in per_pin(lines).items():
            if pin is None:
                continue
            got = [x for x in samples if "n" in x]
            packets = ref.get(pin, [])
            expect(len(got) == len(packets), "%s: %d samples, ffmpeg %d packets" % (pin, len(got), len(packets)))
            for i, (s, f) in enumerate(zip(got, packets)):
                mine = (s["start"], s["stop"], s["size"], s["sha256"])
                theirs = (f["start"], f["stop"], f["size"], f["sha256"])
                expect(mine == theirs, "%s sample %d: %s, ffmpeg %s" % (pin, i, mine, theirs))
                if pin == "Video":
                    expect(s["sync"] == f["key"], "Video sample %d: sync %s, ffmpeg key %s" % (i, s["sync"], f["key"]))

    def crafted_match(self, path):
        """A crafted Enhanced FLV file (tests/media/crafted): the pin's samples are the
        encoder's packets (NAME.samples.csv: start in 100 ns, size, key, SHA-256)."""
        lines = self.compare_native(path, ["--hash"])
        pin = "Video" if os.path.basename(path).startswith("multitrack_video") else "Audio"
        got = [x for x in per_pin(lines).get(pin, []) if "n" in x]
        with open(path[:-len(".flv")] + ".samples.csv") as f:
            want = [row.split(",") for row in f.read().split()]
        expect(len(got) == len(want), "%s: %d samples, the encoder %d packets" % (pin, len(got), len(want)))
        for i, (s, (start, size, key, digest)) in enumerate(zip(got, want)):
            mine = (s["start"], s["size"], s["sync"], s["sha256"])
            theirs = (int(start), int(size), key == "1", digest)
            expect(mine == theirs, "%s sample %d: %s, the encoder %s" % (pin, i, mine, theirs))

    def positions_match(self, path):
        for args in (["--start", "1"], ["--start", "20"], ["--start", "0.5", "--stop", "1.2"], ["--rate", "2"],
                     ["--start", "1", "--rate", "0.5"], ["--pin", "Audio", "--start", "0.3"]):
            self.compare_native(path, args)

    # -- seeking and restarting in the running graph

    def seek_during(self, path, no_flush):
        target = "1"
        args = ["--seek-during", target] + (["--no-flush"] if no_flush else [])
        lines = per_pin(self.packets(path, ["--hash"] + args))
        plain = per_pin(self.packets(path, ["--hash"]))
        after = per_pin(json_lines(self.native.run(["packets", path, "--json", "--hash", "--start", target]).stdout))
        for pin in ("Video", "Audio"):
            seq = lines.get(pin, [])
            samples = [x for x in plain[pin] if "n" in x]
            expect(seq[:4] == [plain[pin][0]] + samples[:3], "%s: the run before the seek differs: %s" % (pin, seq[:4]))
            rest = seq[4:]
            events = [x.get("event") for x in rest[:3]]
            if no_flush:
                expect(events[:1] == ["new_segment"], "%s: after the seek %s" % (pin, events))
                rest = rest[1:]
            else:
                expect(events == ["begin_flush", "end_flush", "new_segment"], "%s: after the seek %s" % (pin, events))
                rest = rest[3:]
            want = after[pin]
            expect(rest[-1:] == [{"pin": pin, "event": "end_of_stream"}], "%s: no end of stream at the end" % pin)
            seg = seq[len(seq) - len(rest) - 1]
            expect(seg == want[0], "%s: new segment %s, flvdmx --start %s" % (pin, seg, want[0]))
            drop = ("n", "discontinuity") if no_flush else ("n",)
            strip = [{k: v for k, v in x.items() if k not in drop} for x in rest]
            strip_want = [{k: v for k, v in x.items() if k not in drop} for x in want[1:]]
            expect(strip == strip_want, "%s: the samples after the seek differ from flvdmx --start %s:\n%s\n%s"
                   % (pin, target, strip[:3], strip_want[:3]))

    def stop_and_rerun(self, path):
        plain = self.packets(path, ["--hash"])
        lines = self.packets(path, ["--hash", "--stop-during"])
        marks = [i for i, x in enumerate(lines) if x.get("event") == "run"]
        expect(len(marks) == 1, "expected one second run: %s" % marks)
        first, second = per_pin(lines[:marks[0]]), per_pin(lines[marks[0] + 1:])
        for pin, seq in per_pin(plain).items():
            expect(first[pin][:4] == seq[:4], "%s: the interrupted run begins differently" % pin)
        diff_pins(second, per_pin(plain), "second run against a plain run")
        lines = self.packets(path, ["--hash", "--runs", "2"])
        mark = lines.index({"event": "run", "n": 2})
        diff_pins(per_pin(lines[:mark]), per_pin(plain), "run 1 of 2")
        diff_pins(per_pin(lines[mark + 1:]), per_pin(plain), "run 2 of 2")

    # -- refusals, unloading, options

    def bad_files(self):
        files = {}
        for name, data in (("text.flv", b"this is not a flash video file\n" * 4),
                           ("header_only.flv", b"FLV\x01\x05\x00\x00\x00\x09"),
                           ("bad_version.flv", b"FLV\x07\x05\x00\x00\x00\x09\x00\x00\x00\x00" + b"\x00" * 32)):
            path = os.path.join(self.scratch, name)
            with open(path, "wb") as f:
                f.write(data)
            files[name] = path
        return files

    def refused_files(self):
        for name, path in self.bad_files().items():
            want = self.native.run(["packets", path, "--json"])
            got = self.p.graph(["packets", wine_path(path), "--json"])
            if want.returncode == 0:  # not refused natively either: then the outputs agree
                expect(got.returncode == 0, "%s: exit %d, flvdmx 0" % (name, got.returncode))
                continue
            expect(got.returncode == 1, "%s: exit %d, want 1 (flvdmx %d)" % (name, got.returncode, want.returncode))
            expect(got.stdout == "", "%s: stdout %r" % (name, got.stdout))
            err = got.stderr.strip().splitlines()
            expect(len(err) == 1 and name in err[0] and "0x" in err[0], "%s: stderr %r" % (name, got.stderr))
            # The async source's Connect tries its types in turn and, when the filter refuses
            # every one, answers VFW_E_NO_ACCEPTABLE_TYPES itself: the filter's own reason
            # does not reach the application.
            expect("(0x80040207)" in err[0], "%s: stderr %r, want VFW_E_NO_ACCEPTABLE_TYPES (flvdmx: %r)"
                   % (name, err[0], want.stderr))

    def damaged_files(self, path):
        """Damaged copies of a sample file: cut inside a tag, a tag of unknown type, a tag
        claiming 16 MB, a wrong back-pointer."""
        data = bytearray(open(path, "rb").read())
        tags, pos = [], int.from_bytes(data[5:9], "big") + 4
        while pos + 11 <= len(data):
            tags.append(pos)
            pos += 11 + int.from_bytes(data[pos + 1:pos + 4], "big") + 4
        at = tags[len(tags) // 3]
        damaged = {"cut.flv": data[:at + 20]}
        damaged["unknown_type.flv"] = data[:at] + b"\x55" + data[at + 1:]
        damaged["huge_tag.flv"] = data[:at + 1] + b"\xff\xff\xff" + data[at + 4:]
        damaged["back_pointer.flv"] = data[:at - 4] + b"\x00\x00\x00\x01" + data[at:]
        files = {}
        for name, content in damaged.items():
            files[name] = os.path.join(self.scratch, name)
            with open(files[name], "wb") as f:
                f.write(content)
        return files

    def damaged_match(self, path):
        """Damaged files play through the real graph as through flvdmx: the same samples,
        ends of stream and error_abort events, or the same refusal."""
        for name, bad in self.damaged_files(path).items():
            for args in ([], ["--start", "2.5"]):
                want = self.native.run(["packets", bad, "--json", "--hash"] + args)
                got = self.p.graph(["packets", wine_path(bad), "--json", "--hash"] + args)
                expect(got.returncode == want.returncode, "%s %s: exit %d, flvdmx %d: %s"
                       % (name, args, got.returncode, want.returncode, got.stderr.strip()))
                if want.returncode == 0:
                    diff_pins(per_pin(json_lines(got.stdout)), per_pin(json_lines(want.stdout)),
                              "%s %s against flvdmx" % (name, args))
                else:
                    expect(got.stdout == "" and "(0x80040207)" in got.stderr, "%s: %r" % (name, got.stderr))

    def refused_then_good(self, path):
        bad = self.bad_files()["text.flv"]
        r = self.p.graph(["reuse", wine_path(bad), wine_path(path), "--json", "--hash"])
        expect(r.returncode == 0, "flvgraph reuse exit %d: %s" % (r.returncode, r.stderr.strip()))
        lines = json_lines(r.stdout)
        expect(lines[0].get("event") == "refused", "first line %s" % lines[0])
        diff_pins(per_pin(lines[1:]), per_pin(self.packets(path, ["--hash"])), "after the refusal")

    def unload(self, path):
        r = self.p.graph(["unload", wine_path(path)])
        expect(r.returncode == 0, "flvgraph unload exit %d: %s" % (r.returncode, r.stderr.strip()))
        got = json.loads(r.stdout)
        expect(got["while_playing"] == "0x00000001", "DllCanUnloadNow while the graph lives: %s" % got)
        expect(got["after_release"] == "0x00000000", "DllCanUnloadNow after the release: %s" % got)

    def bad_options(self):
        good = wine_path(self.media[0]) if self.media else "Z:\\x.flv"
        for args in (["packets"], ["packets", good, "--rate", "0"], ["packets", good, "--rate", "-1"],
                     ["packets", good, "--start", "2", "--stop", "1"], ["packets", good, "--start", "x"],
                     ["packets", good, "--bogus"], ["info"], ["frobnicate", good], ["packets", good, "--start", "-1"],
                     ["packets", wine_path(os.path.join(self.scratch, "missing.flv"))],
                     ["packets", wine_path(self.scratch)], ["packets", good, "--pin", "Bogus"]):
            r = self.p.graph(args)
            expect(r.returncode == 2, "%s: exit %d, want 2" % (args, r.returncode))
            expect(r.stdout == "", "%s: stdout %r" % (args, r.stdout))
            expect(len(r.stderr.strip().splitlines()) >= 1, "%s: nothing on stderr" % args)


def unit_tests(root, prefix):
    """The cross-compiled unit tests of a build, each program under Wine in its prefix
    (required for i686; run for x86_64 when built)."""
    c = Check("win%d" % prefix.bits)
    programs = sorted(glob.glob(os.path.join(prefix.build, "tests", "*_tests.exe")))
    if not programs:
        if prefix.bits == 32:
            c.run("cross-compiled unit tests are built", lambda: expect(False, "no *_tests.exe in win32/tests"))
        return c

    def one(exe):
        r = prefix.wine([exe, "--gtest_brief=1"], timeout=600)
        tail = "\n".join((r.stdout + r.stderr).strip().splitlines()[-15:])
        expect(r.returncode == 0, "exit %d:\n%s" % (r.returncode, tail))

    for exe in programs:
        c.run("unit tests %s" % os.path.basename(exe), one, exe)
    return c


def prefix_run(prefix, tests):
    """The end-to-end checks, then the unit tests, of one prefix."""
    checks = tests.run_all()
    prefix.start_server()
    try:
        units = unit_tests(os.path.dirname(prefix.build), prefix)
    finally:
        prefix.stop_server()
    checks.lines += units.lines
    checks.passed += units.passed
    checks.failed += units.failed
    return checks


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = os.path.abspath(sys.argv[1])
    media = sorted(glob.glob(os.path.join(MEDIA, "*.flv")))
    native = Native(root)
    ref_cache = {}

    def refs(path):
        if path not in ref_cache:
            ref_cache[path] = ffmpeg_packets(path)
        return ref_cache[path]

    with tempfile.TemporaryDirectory(prefix="flvgraph-") as scratch:
        for path in media:  # warm the shared caches before the two prefixes run at once
            try:
                native.run(["info", path, "--json"])
                refs(path)
            except (AssertionError, subprocess.CalledProcessError):
                pass  # reported by the checks that need them
        prefixes = [Prefix(root, 32), Prefix(root, 64)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            jobs = [pool.submit(prefix_run, p, PrefixTests(p, native, refs, media, scratch)) for p in prefixes]
            results = [j.result() for j in jobs]
    passed = failed = 0
    for c in results:
        for line in c.lines:
            print(line)
        passed += c.passed
        failed += c.failed
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
