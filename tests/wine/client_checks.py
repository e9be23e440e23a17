"""The registered filter as applications use it, through flvclient.exe in a prefix:
RenderFile and the chain it builds, playing to EC_COMPLETE with a seek after Stop and a
seek while running (MPEG audio through the ACM wrapper as well as through the decoder
the registry picks), amstream reading every audio sample to the end and again after a
seek, and with the default renderer playing to the end, and MCI playing a file it
opened without a device type. Every chain must have our filter, and nothing else,
demultiplexing the file; GStreamer's FLV demultiplexers are hidden from Wine
(setup_prefix.sh) and must never have been loaded.
"""

import concurrent.futures
import json
import os
import re
import subprocess
import threading
import time

DMX = "Korvath FLV Demultiplexer"
KFLV = "{564C464B-0000-0010-8000-00AA00389B71}"
MPEG_AUDIO = ("{00000055-0000-0010-8000-00AA00389B71}", "{00000050-0000-0010-8000-00AA00389B71}")
PCM = "{00000001-0000-0010-8000-00AA00389B71}"
VFW_E_CANNOT_RENDER = "0x80040218"
VFW_E_CANNOT_CONNECT = "0x80040217"
WORKERS = 6  # client programs at once per prefix: they play in real time and use little CPU
PHASE_TIMEOUT = 15  # seconds for one run to EC_COMPLETE
# Client programs that start within a fraction of a second of each other in one prefix
# often find Wine's ACM wrapper, DMO wrapper or GStreamer MP3 decoder refusing the audio
# type (VFW_E_CANNOT_RENDER from Connect); started this far apart they do not.
START_INTERVAL = 0.4
SAMPLES_PER_LAYER2_FRAME = 1152


def expect(cond, message):
    if not cond:
        raise AssertionError(message)


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def decoded_bytes(path):
    """The 16-bit PCM byte count ffmpeg decodes from the file's audio. A packet cut short
    by the end of the file (marked corrupt) is dropped, as Wine's MPEG decoders drop the
    frame it holds; ffmpeg would otherwise conceal the rest of it."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-fflags", "+discardcorrupt", "-i", path, "-map", "0:a", "-f",
                        "s16le", "-"],
                       capture_output=True, check=True)
    return len(r.stdout)


def write_layer2_flv(path):
    """An FLV file of MPEG-1 Layer II audio (44100 Hz stereo, 3 s), which ffmpeg's muxer
    does not write: ffmpeg's mp2 stream cut at its frame headers, one audio tag a frame.
    Returns the PCM bytes it decodes to."""
    mp2 = subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100:duration=3", "-c:a", "mp2", "-b:a", "128k",
                          "-ac", "2", "-f", "mp2", "-"], capture_output=True, check=True).stdout
    out = bytearray(b"FLV\x01\x04\x00\x00\x00\x09\x00\x00\x00\x00")
    pos = frames = 0
    while pos + 4 <= len(mp2):
        header = int.from_bytes(mp2[pos:pos + 4], "big")
        expect(header >> 21 == 0x7FF, "no MPEG audio frame at byte %d of ffmpeg's stream" % pos)
        kbps = [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384][(header >> 12) & 15]
        size = 144 * kbps * 1000 // 44100 + ((header >> 9) & 1)
        # Sound format 2 (MPEG audio), 44 kHz, 16-bit, stereo: 0x2F.
        body = b"\x2f" + mp2[pos:pos + size]
        ms = frames * SAMPLES_PER_LAYER2_FRAME * 1000 // 44100
        out += bytes([8]) + len(body).to_bytes(3, "big") + ms.to_bytes(3, "big") + b"\0\0\0\0"
        out += body + (11 + len(body)).to_bytes(4, "big")
        pos += size
        frames += 1
    with open(path, "wb") as f:
        f.write(out)
    return frames * SAMPLES_PER_LAYER2_FRAME * 4


def write_unknown_video_flv(source, path):
    """A copy of source whose video tags carry an Enhanced FLV extended header (the top
    bit of the first payload byte set, packet type 1), so that their codec is one the
    filter does not know: the file has an Audio pin and no Video pin."""
    data = bytearray(open(source, "rb").read())
    pos = int.from_bytes(data[5:9], "big") + 4
    while pos + 11 < len(data):
        size = int.from_bytes(data[pos + 1:pos + 4], "big")
        if data[pos] == 9 and size > 0:
            frame_type = data[pos + 11] >> 4
            data[pos + 11] = 0x80 | (frame_type & 7) << 4 | 1
        pos += 11 + size + 4
    with open(path, "wb") as f:
        f.write(data)


class Sample:
    """A file and what the references say of it."""

    def __init__(self, path, native, pcm_bytes=None, render_only=False):
        self.path = path
        self.render_only = render_only
        self.name = os.path.basename(path)
        info = json.loads(native.run(["info", path, "--json"]).stdout)
        self.seconds = info["duration"] / 1e7
        audio = [p for p in info["pins"] if p["name"] == "Audio"]
        # Wine's DirectShow decodes PCM and MPEG audio; it has no decoder for AAC, nor for
        # any of the video codecs, so a file without those plays nowhere.
        self.audio = audio[0]["subtype"] if audio and audio[0]["subtype"] in MPEG_AUDIO + (PCM,) else None
        self.rate = audio[0]["audio"]["samples_per_sec"] if self.audio else 0
        self.channels = audio[0]["audio"]["channels"] if self.audio else 0
        self.mpeg = self.audio in MPEG_AUDIO
        self.pcm_bytes = pcm_bytes if pcm_bytes is not None or not self.audio else decoded_bytes(path)
        self.seek = max(0.0, round(self.seconds - 1, 1))


def chain(stdout):
    """The links of a printed chain as (from, to, subtype) and the open pins."""
    links = [m.groups() for m in re.finditer(r"^link (.*?) -> (.*?) \{[-0-9A-F]+\} (\{[-0-9A-F]+\})$", stdout, re.M)]
    return links, re.findall(r"^open (.*)$", stdout, re.M)


def expect_our_chain(r, sample, via=None):
    links, _ = chain(r.stdout)
    into_us = [l for l in links if l[1].startswith(DMX + "/")]
    expect(len(into_us) == 1 and into_us[0][2] == KFLV, "%s: the file does not reach our filter as KFLV: %s"
           % (sample.name, links))
    audio = [l for l in links if l[0] == DMX + "/Audio"]
    expect(len(audio) == 1, "%s: our Audio pin is not connected: %s" % (sample.name, links))
    if via:
        expect(audio[0][1].startswith(via + "/"), "%s: the audio does not go through the %s: %s"
               % (sample.name, via, audio))


def phases(stdout):
    """{phase: seconds} of the "complete" lines."""
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"^complete (\S+) ([\d.]+) s", stdout, re.M)}


class ClientChecks:
    def __init__(self, prefix, native, media, scratch):
        self.p = prefix
        self.native = native
        self.media = media
        self.scratch = scratch
        self.exe = os.path.join(prefix.build, "tools", "flvclient", "flvclient.exe")
        self.start_lock = threading.Lock()
        self.last_start = 0.0

    def client(self, args, timeout=120):
        with self.start_lock:
            time.sleep(max(0.0, self.last_start + START_INTERVAL - time.time()))
            self.last_start = time.time()
        begin = time.time()
        r = self.p.wine([self.exe] + args, timeout)
        r.seconds = time.time() - begin
        return r

    def samples(self):
        samples = [Sample(path, self.native) for path in self.media]
        layer2 = os.path.join(self.scratch, "layer2.flv")
        samples.append(Sample(layer2, self.native, write_layer2_flv(layer2)))
        mp3 = [p for p in self.media if os.path.basename(p) == "h263_mp3.flv"]
        if mp3:
            unknown = os.path.join(self.scratch, "unknown_video_mp3.flv")
            write_unknown_video_flv(mp3[0], unknown)
            samples.append(Sample(unknown, self.native, render_only=True))
        return samples

    @staticmethod
    def wine_picks_low_rate_mp3_decoder(job):
        name, args, verify, sample = job
        chosen = "--acm" in args or "--dmo" in args or args[0] == "render"
        return sample is not None and sample.mpeg and sample.rate < 32000 and not chosen

    def plan(self, s):
        """(check name, client arguments, verification, sample) for one file."""
        f = wine_path(s.path)
        seeks = ["--seek", str(s.seek), "--seek-running", str(s.seek), "--timeout", str(PHASE_TIMEOUT)]
        jobs = [("RenderFile %s" % s.name, ["render", f], lambda r: self.verify_render(r, s), s)]
        if s.render_only:
            jobs.append(("RenderFile %s: Run to EC_COMPLETE" % s.name, ["play", f, "--timeout", str(PHASE_TIMEOUT)],
                         lambda r: self.verify_play(r, s, False), s))
            return jobs
        if s.audio is None:
            jobs.append(("amstream %s: no audio Wine decodes" % s.name, ["amstream", f], lambda r: self.verify_no_audio(r, s), s))
            return jobs
        if s.mpeg:
            # Wine's GStreamer MPEG decoders do not finish a run after a seek (README.md):
            # they are run to the end once; the seeks go through the ACM wrapper.
            jobs.append(("RenderFile %s: Run to EC_COMPLETE" % s.name, ["play", f, "--timeout", str(PHASE_TIMEOUT)],
                         lambda r: self.verify_play(r, s, False), s))
            jobs.append(("ACM wrapper %s: Run, Stop + seek + Run, seek while running" % s.name,
                         ["play", f, "--acm"] + seeks, lambda r: self.verify_play(r, s, True, "ACM Wrapper"), s))
            if s.audio == MPEG_AUDIO[0] and s.rate >= 32000:
                jobs.append(("MP3 decoder DMO %s: Run, Stop + seek + Run, seek while running" % s.name,
                             ["play", f, "--dmo"] + seeks, lambda r: self.verify_play(r, s, True, "MP3 Decoder DMO"), s))
        else:
            jobs.append(("RenderFile %s: Run, Stop + seek + Run, seek while running" % s.name, ["play", f] + seeks,
                         lambda r: self.verify_play(r, s, True), s))
        jobs.append(("amstream %s: every audio sample, then a seek" % s.name, ["amstream", f, "--seek", str(s.seek)],
                     lambda r: self.verify_amstream(r, s), s))
        jobs.append(("amstream %s with the default renderer: plays to the end" % s.name,
                     ["amstream", f, "--default-renderer", "--timeout", str(PHASE_TIMEOUT)],
                     lambda r: self.verify_amstream_played(r, s), s))
        if s.name != "layer2.flv":
            jobs.append(("MCI %s: open without a type, length, play, close" % s.name, ["mci", f],
                         lambda r: self.verify_mci(r, s), s))
        return jobs

    def run(self, check):
        if not check.run("flvclient.exe is built", lambda: expect(os.path.isfile(self.exe), "no %s" % self.exe)):
            return
        check.run("GStreamer's FLV demultiplexers are hidden from Wine", self.plugins_hidden)
        samples = []
        if not check.run("client sample files", lambda: samples.extend(self.samples())):
            return
        jobs = [job for s in samples for job in self.plan(s)] + [self.foreign_chain()]
        # Where Wine picks the decoder of MPEG-2 or 2.5 Layer III audio itself, the jobs run
        # one at a time after the others: with several clients starting at once, Wine's
        # GStreamer MP3 decoder often refuses the connection and intelligent connect takes
        # the MP3 decoder DMO, which plays such audio many times too fast (README.md).
        alone = [job for job in jobs if self.wine_picks_low_rate_mp3_decoder(job)]
        at_once = [job for job in jobs if job not in alone]
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            running = [(name, args, pool.submit(self.client, args), verify) for name, args, verify, _ in at_once]
            results = [(name, args, future.result(), verify) for name, args, future, verify in running]
        for name, args, r, verify in results:
            check.run(name, verify, self.again_if_refused_under_load(check, name, args, r))
        for name, args, verify, _ in alone:
            check.run(name, lambda: verify(self.client(args)))

    def again_if_refused_under_load(self, check, name, args, r):
        """Should Wine's ACM or DMO wrapper refuse the audio type all the same (see
        START_INTERVAL), the run is made again alone, and the log says so."""
        if r.returncode == 1 and "Connect to the decoder failed" in r.stderr:
            check.lines.append("note %s %s: %s; run again alone" % (check.label, name, r.stderr.strip().splitlines()[-1]))
            return self.client(args)
        return r
        check.run("GStreamer never loaded an FLV demultiplexer", self.gstreamer_registry_clean)

    def foreign_chain(self):
        """A WAV file renders through Wine's GStreamer splitter, as an FLV file would if
        GStreamer's FLV demultiplexer were not hidden: the chain check must refuse it."""
        wav = os.path.join(self.scratch, "tone.wav")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=22050:duration=0.5", "-ac", "1", wav], check=True)

        def verify(r):
            expect(r.returncode == 3 and "0 FLV demultiplexers" in r.stderr,
                   "exit %d: %s\n%s" % (r.returncode, r.stderr.strip()[-300:], r.stdout))
        return ("RenderFile tone.wav: a chain without our filter is refused", ["render", wine_path(wav)], verify, None)

    # -- the environment

    def env_value(self, name):
        value = self.p.env.get(name)
        expect(value, "%s is not set: no %s from setup_prefix.sh?" % (name, self.p.env_file))
        return value

    def plugins_hidden(self):
        folder = self.env_value("GST_PLUGIN_SYSTEM_PATH_1_0")
        names = os.listdir(folder)
        expect(any(n.startswith("libgstcoreelements") for n in names), "%s holds no plugins" % folder)
        hidden = [n for n in names if n in ("libgstflv.so", "libgstlibav.so")]
        expect(not hidden, "%s holds %s" % (folder, hidden))
        expect(self.p.env.get("GST_PLUGIN_PATH_1_0") == "", "GST_PLUGIN_PATH_1_0 adds plugin folders")

    def gstreamer_registry_clean(self):
        """GStreamer's registry of the prefix lists every plugin it loaded or scanned."""
        path = self.env_value("GST_REGISTRY_1_0")
        expect(os.path.isfile(path), "Wine's GStreamer never ran with the registry %s" % path)
        data = open(path, "rb").read()
        for name in (b"flvdemux", b"libgstflv", b"avdemux_flv"):
            expect(name not in data, "GStreamer's registry lists %s" % name.decode())

    # -- the verifications

    def verify_render(self, r, s):
        if s.audio is None:
            expect(r.returncode == 1 and "RenderFile failed (%s)" % VFW_E_CANNOT_RENDER in r.stderr,
                   "%s: exit %d: %s" % (s.name, r.returncode, r.stderr.strip()[-300:]))
            return
        expect(r.returncode == 0, "exit %d: %s\n%s" % (r.returncode, r.stderr.strip()[-500:], r.stdout))
        expect_our_chain(r, s)

    def verify_play(self, r, s, seeks, via=None):
        expect(r.returncode == 0, "exit %d:\n%s%s" % (r.returncode, r.stdout, r.stderr.strip()[-500:]))
        expect_our_chain(r, s, via)
        expect(not (s.rate < 32000 and "MP3 Decoder DMO/" in r.stdout),
               "Wine took the MP3 decoder DMO for %d Hz MP3, which it plays too fast:\n%s" % (s.rate, r.stdout))
        done = phases(r.stdout)
        want = ["run"] + (["stop-seek-run", "seek-while-running"] if seeks else [])
        expect(sorted(done) == sorted(want), "phases %s, want %s" % (sorted(done), want))
        expect(done["run"] >= s.seconds / 2, "the run took %.2f s of %.2f s" % (done["run"], s.seconds))
        if seeks:
            # A run that starts at the seek position ends sooner.
            expect(done["stop-seek-run"] <= done["run"] - s.seek / 2,
                   "after the seek to %s the run took %.2f s, from the start %.2f s"
                   % (s.seek, done["stop-seek-run"], done["run"]))

    def verify_amstream(self, r, s):
        expect(r.returncode == 0, "exit %d:\n%s%s" % (r.returncode, r.stdout, r.stderr.strip()[-500:]))
        expect_our_chain(r, s)
        reads = {m.group(1): int(m.group(2)) for m in re.finditer(r"^(read|after-seek) bytes (\d+)", r.stdout, re.M)}
        expect(reads.get("read") == s.pcm_bytes, "read %s bytes, ffmpeg decodes %d" % (reads.get("read"), s.pcm_bytes))
        per_second = s.rate * s.channels * 2
        want = s.pcm_bytes - s.seek * per_second
        got = reads.get("after-seek", -1)
        # The seek lands on the audio tag at or before the position: up to a frame or two
        # early (1152 samples are 52 ms at 22050 Hz).
        expect(abs(got - want) <= per_second / 10, "after the seek to %s: %d bytes, want about %d"
               % (s.seek, got, want))

    def verify_amstream_played(self, r, s):
        expect(r.returncode == 0, "exit %d:\n%s%s" % (r.returncode, r.stdout, r.stderr.strip()[-500:]))
        expect_our_chain(r, s)
        played = re.search(r"^played ([\d.]+) s$", r.stdout, re.M)
        expect(played and float(played.group(1)) >= s.seconds / 2, "played: %s" % r.stdout)

    def verify_no_audio(self, r, s):
        expect(r.returncode == 1 and VFW_E_CANNOT_CONNECT in r.stderr, "%s: exit %d: %s"
               % (s.name, r.returncode, r.stderr.strip()[-300:]))

    def verify_mci(self, r, s):
        expect(r.returncode == 0, "exit %d:\n%s%s" % (r.returncode, r.stdout, r.stderr.strip()[-500:]))
        length = re.search(r"^length (\d+)$", r.stdout, re.M)
        expect(length and int(length.group(1)) == round(s.seconds * 1000),
               "length %s, the file lasts %.3f s" % (length and length.group(1), s.seconds))
        play = re.search(r"^play ([\d.]+) s mode (\w+)", r.stdout, re.M)
        expect(play and play.group(2) == "stopped", "play: %s" % r.stdout)
        expect(float(play.group(1)) >= s.seconds / 2, "played %s s of %.2f s" % (play.group(1), s.seconds))
