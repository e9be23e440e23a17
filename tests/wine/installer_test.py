#!/usr/bin/env python3
"""The setup program in fresh Wine prefixes, 32- and 64-bit at once.

In each prefix: a silent install (/S) puts the libraries under Program Files (the 32-bit
one under Program Files (x86) in the 64-bit prefix), identical to the built ones, and
registers each with its own bitness; flvclient.exe of each bitness there is renders a file
(RenderFile) and plays it to its end with the installed library; a second silent install over the
first changes nothing; the silent uninstall leaves the registry and drive C: as they
were before the install; and entries of another program for .flv that registration
shares, there before an install, stay as they were through install and uninstall. The registry is compared as a whole (every key and value in
the prefix's registry files), so that every entry registration writes is looked at.
Prints one line per check and a final "N passed, M failed".

usage: installer_test.py BUILD_ROOT   (BUILD_ROOT/installer/flvdmx-setup-*.exe from
       tools/installer/build_installer.sh, BUILD_ROOT/win32 and win64 with flvclient.exe;
       the prefixes go to BUILD_ROOT/installer/wine)
"""

import concurrent.futures
import glob
import json
import os
import re
import subprocess
import sys
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from client_checks import ClientChecks, expect_our_chain, phases  # noqa: E402
from wine_e2e import CLSID, MEDIA, Check, Prefix, expect, wine_path  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDER = "Korvath FLV Demultiplexer"
UNINSTALL_KEY = "software\\microsoft\\windows\\currentversion\\uninstall\\korvathflvdemultiplexer"
SAMPLE = os.path.join(MEDIA, "h263_mp3.flv")

# What Wine changes on its own between two runs (devices found at start-up, fonts, the
# sound devices and the device enumerator's categories recorded when a graph first
# plays; never keys that mention our class or library), and
# the list of files to delete at the next reboot, where the uninstaller, run from a copy
# of itself in the temporary folder, puts that copy.
VOLATILE_KEYS = ("system\\currentcontrolset\\control\\class\\", "system\\currentcontrolset\\control\\deviceclasses\\",
                 "system\\currentcontrolset\\enum\\", "software\\wine\\fonts",
                 "software\\microsoft\\windows nt\\currentversion\\networkcards",
                 "software\\microsoft\\windows\\currentversion\\mmdevices\\",
                 "software\\microsoft\\activemovie\\devenum\\", "software\\wine\\drivers\\")
VOLATILE_VALUES = {("system\\currentcontrolset\\control\\session manager", "pendingfilerenameoperations")}
TEMP_FOLDER = re.compile(r"^users/[^/]+/temp/", re.IGNORECASE)


def registry(prefix_dir):
    """Every key of a prefix's registry files as {"file:key": {value name: data}}, names
    in lower case, key times left out. The files are complete once the prefix's
    wineserver has ended."""
    keys = {}
    for name in ("system.reg", "user.reg", "userdef.reg"):
        values = None
        pending = ""
        with open(os.path.join(prefix_dir, name), encoding="utf-8", errors="replace") as f:
            for line in f:
                line = pending + line.rstrip("\n").lstrip(" " if pending else "")
                pending = ""
                if line.startswith("["):
                    m = re.match(r"^\[(.*)\](?: \d+)?$", line)
                    values = keys.setdefault("%s:%s" % (name, m.group(1).replace("\\\\", "\\").lower()), {})
                elif values is None or not line or line.startswith(("#", ";")):
                    continue
                elif line.endswith("\\"):  # a hex list goes on on the next line
                    pending = line[:-1]
                elif line.startswith("@="):
                    values[""] = line[2:]
                else:
                    m = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
                    if m:
                        values[m.group(1).lower()] = m.group(2)
    return keys


def registry_changes(before, after):
    """The keys and values that differ, as readable lines, less Wine's volatile ones."""
    lines = []
    for key in sorted(set(before) | set(after)):
        path = key.split(":", 1)[1]
        ours = re.search(r"%s|flvdmx" % re.escape(CLSID.lower()), repr((key, before.get(key), after.get(key))).lower())
        if path.startswith(VOLATILE_KEYS) and not ours:
            continue
        if key not in after:
            lines.append("removed key %s" % key)
            continue
        if key not in before:
            lines.append("added key %s %s" % (key, after[key]))
            continue
        a, b = before[key], after[key]
        for name in sorted(set(a) | set(b)):
            if a.get(name) != b.get(name) and (path, name) not in VOLATILE_VALUES:
                lines.append("%s %r: %s -> %s" % (key, name, a.get(name), b.get(name)))
    return lines


def files(prefix_dir):
    """drive_c's files (relative, "/"-separated), less the temporary folders."""
    root = os.path.join(prefix_dir, "drive_c")
    found = set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
        rel = "" if rel == "." else rel + "/"
        if TEMP_FOLDER.match(rel):
            continue
        found.update(rel + n for n in filenames)
        found.update(rel + n + "/" for n in dirnames
                     if not TEMP_FOLDER.match(rel + n + "/") and not os.listdir(os.path.join(dirpath, n)))
    return found


def is_pe(path, machine):
    """The file is a PE image for the machine (0x14c i386, 0x8664 x86-64)."""
    with open(path, "rb") as f:
        data = f.read(4096)
    at = int.from_bytes(data[0x3C:0x40], "little")
    return data[at:at + 4] == b"PE\0\0" and int.from_bytes(data[at + 4:at + 6], "little") == machine


class InstallerTests:
    """The checks of one prefix, in order; each needs the ones before it."""

    def __init__(self, root, bits, setup):
        self.root = root
        self.setup = setup
        self.dir = os.path.join(root, "installer", "wine", "prefix%d" % bits)
        self.p = self.prefix(bits)
        self.p.loader = "wine"  # the setup program and the uninstaller are 32-bit
        self.check = Check("win%d setup" % bits)
        drive = os.path.join(self.dir, "drive_c")
        if bits == 64:
            self.libraries = {32: os.path.join(drive, "Program Files (x86)", FOLDER, "flvdmx.ax"),
                              64: os.path.join(drive, "Program Files", FOLDER, "flvdmx.ax")}
        else:
            self.libraries = {32: os.path.join(drive, "Program Files", FOLDER, "flvdmx.ax")}
        self.uninstaller = os.path.join(drive, "Program Files", FOLDER, "uninstall.exe")

    def prefix(self, bits):
        """Wine in this test's prefix for programs of a bitness, with the environment
        setup_prefix.sh wrote for it (sound device, GStreamer plugin folder)."""
        p = Prefix(self.root, bits)
        p.env["WINEPREFIX"] = self.dir
        p.env_file = self.dir + ".env"
        if os.path.isfile(p.env_file):
            with open(p.env_file) as f:
                p.env.update(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        return p

    def run_all(self):
        c = self.check
        self.wait()
        self.registry_before, self.files_before = registry(self.dir), files(self.dir)
        steps = [("silent install", self.install), ("libraries and registration", self.installed),
                 ("RenderFile and a run with the installed libraries", self.plays),
                 ("second silent install changes nothing", self.install_again),
                 ("silent uninstall leaves nothing behind", self.uninstall),
                 ("another program's .flv entries stay", self.foreign_entries)]
        for name, step in steps:
            if not c.run(name, step):
                break
        return c

    def wait(self):
        """Until every process of the prefix has ended and its registry is written."""
        subprocess.run(["wineserver", "-w"], env=self.p.env, check=False, timeout=120)

    def run_setup(self, program):
        r = self.p.wine([program, "/S"])
        self.wait()  # the uninstaller goes on in a copy of itself after the first exits
        expect(r.returncode == 0, "%s /S: exit %d: %s" % (os.path.basename(program), r.returncode, r.stderr.strip()))

    def install(self):
        self.run_setup(self.setup)

    def installed(self):
        for bits, path in self.libraries.items():
            built = os.path.join(self.root, "win%d" % bits, "server", "flvdmx.ax")
            expect(os.path.isfile(path), "no %s" % path)
            expect(open(path, "rb").read() == open(built, "rb").read(), "%s differs from %s" % (path, built))
            expect(is_pe(path, 0x8664 if bits == 64 else 0x14C), "%s is not a %d-bit library" % (path, bits))
        expect(os.path.isfile(self.uninstaller), "no %s" % self.uninstaller)
        after = registry(self.dir)
        added = set(after) - set(self.registry_before)
        # Each library is registered in the registry view of its own bitness: in a 64-bit
        # prefix the 32-bit classes are under Wow6432Node.
        views = {32: "software\\classes\\wow6432node" if self.p.bits == 64 else "software\\classes",
                 64: "software\\classes"}
        for bits, path in self.libraries.items():
            classes = "system.reg:" + views[bits]
            for key in ("clsid\\%s" % CLSID, "clsid\\{083863f1-70de-11d0-bd40-00a0c911ce86}\\instance\\%s" % CLSID,
                        "media type\\extensions\\.flv",
                        "media type\\{e436eb83-524f-11ce-9f53-0020af0ba770}\\{564c464b-0000-0010-8000-00aa00389b71}"):
                expect((classes + "\\" + key).lower() in added, "%d-bit: no key %s\\%s" % (bits, classes, key))
            server = after[(classes + "\\clsid\\%s\\inprocserver32" % CLSID).lower()][""]
            want = '"%s"' % windows_path(self.dir, path).replace("\\", "\\\\")
            expect(server.lower() == want.lower(), "%d-bit InprocServer32 %s, want %s" % (bits, server, want))
        uninstall = after.get("system.reg:" + UNINSTALL_KEY)
        expect(uninstall is not None, "no uninstall entry")
        expect(uninstall.get("quietuninstallstring", "").lower().endswith('uninstall.exe\\" /s"'),
               "uninstall entry: %s" % uninstall)

    def plays(self):
        """What a player does: RenderFile on the file, and the graph run to its end. The
        chain must have our filter demultiplexing, and GStreamer's FLV demultiplexers,
        hidden from Wine, must never load."""
        sample = types.SimpleNamespace(name=os.path.basename(SAMPLE))
        for bits in self.libraries:
            p = self.prefix(bits)
            exe = os.path.join(self.root, "win%d" % bits, "tools", "flvclient", "flvclient.exe")
            r = p.wine([exe, "play", wine_path(SAMPLE)])
            expect(r.returncode == 0, "%d-bit flvclient play: exit %d:\n%s%s"
                   % (bits, r.returncode, r.stdout, r.stderr.strip()[-500:]))
            expect_our_chain(r, sample)
            expect("run" in phases(r.stdout), "%d-bit: the run did not complete:\n%s" % (bits, r.stdout))
        self.wait()
        ClientChecks(self.p, None, [], "").gstreamer_registry_clean()

    def install_again(self):
        installed = registry(self.dir)
        self.run_setup(self.setup)
        changes = registry_changes(installed, registry(self.dir))
        expect(not changes, "the second install changed:\n  " + "\n  ".join(changes))

    def uninstall(self):
        self.run_setup(self.uninstaller)
        changes = registry_changes(self.registry_before, registry(self.dir))
        expect(not changes, "left in the registry:\n  " + "\n  ".join(changes))
        left = sorted(files(self.dir) ^ self.files_before)
        expect(not left, "files changed on drive C:: %s" % left)


    def foreign_entries(self):
        """Entries of another program that registration shares (a media player list entry
        and extension key for .flv, a .flv class), there before the install: install and
        uninstall leave them as they were."""
        reg = os.path.join(self.dir, "foreign.reg")
        with open(reg, "w") as f:
            f.write(FOREIGN_ENTRIES)
        native = Prefix(self.root, self.p.bits)  # regedit of the prefix's own bitness
        native.env = self.p.env
        r = native.wine(["regedit", "/S", wine_path(reg)])
        self.wait()
        expect(r.returncode == 0, "regedit exit %d" % r.returncode)
        before = registry(self.dir)
        expect(before["system.reg:software\\classes\\.flv"][""] == '"Other.Video"', "the entries were not written")
        self.install()
        self.run_setup(self.uninstaller)
        changes = registry_changes(before, registry(self.dir))
        expect(not changes, "changed in the registry:\n  " + "\n  ".join(changes))


# What another program registered for .flv; the extension key's values are those our
# registration writes, which it replaces.
FOREIGN_ENTRIES = r"""REGEDIT4

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\MediaPlayer\Player\Extensions\Types]
"3"="*.flv"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\MediaPlayer\Player\Extensions\Descriptions]
"3"="Other Flash Video (*.flv)"

[HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Multimedia\WMPlayer\Extensions\.flv]
"Runtime"=dword:00000007
"Permissions"=dword:0000000f

[HKEY_CLASSES_ROOT\.flv]
@="Other.Video"
"""


def windows_path(prefix_dir, path):
    rel = os.path.relpath(path, os.path.join(prefix_dir, "drive_c"))
    return "C:\\" + rel.replace("/", "\\")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = os.path.abspath(sys.argv[1])
    setups = sorted(glob.glob(os.path.join(root, "installer", "flvdmx-setup-*.exe")))
    if len(setups) != 1:
        print("installer_test: want one setup program in %s/installer, found %s" % (root, setups))
        return 1
    subprocess.run(["bash", os.path.join(HERE, "setup_prefix.sh"), os.path.join(root, "installer", "wine")],
                   check=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(lambda bits: InstallerTests(root, bits, setups[0]).run_all(), (32, 64)))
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
