#!/usr/bin/env python3
"""Writes the project's own short Ogg Vorbis samples into this folder.

Run by hand when a sample changes; the .ogg files are committed, so neither the build nor the
tests encode anything. Encodes through libsndfile (Debian's libsndfile1 with libvorbisenc2).
"""
import ctypes
import math
import os

SF_FORMAT_OGG = 0x200000
SF_FORMAT_VORBIS = 0x0060
SFM_WRITE = 0x20


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int), ("channels", ctypes.c_int),
                ("format", ctypes.c_int), ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


lib = ctypes.CDLL("libsndfile.so.1")
lib.sf_open.restype = ctypes.c_void_p
lib.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
lib.sf_writef_short.restype = ctypes.c_int64
lib.sf_writef_short.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_short), ctypes.c_int64]
lib.sf_close.argtypes = [ctypes.c_void_p]
lib.sf_strerror.restype = ctypes.c_char_p
lib.sf_strerror.argtypes = [ctypes.c_void_p]


def write(name, rate, channels, frames, value):
    """value(frame, channel) -> float in -1..1"""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name + ".ogg")
    info = SfInfo(0, rate, channels, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0, 0)
    handle = lib.sf_open(path.encode(), SFM_WRITE, ctypes.byref(info))
    if not handle:
        raise SystemExit(f"{name}: {lib.sf_strerror(None).decode()}")
    pcm = (ctypes.c_short * (frames * channels))()
    for i in range(frames):
        for c in range(channels):
            pcm[i * channels + c] = int(round(32767 * max(-1.0, min(1.0, value(i, c)))))
    written = lib.sf_writef_short(handle, pcm, frames)
    lib.sf_close(handle)
    if written != frames:
        raise SystemExit(f"{name}: wrote {written} of {frames} frames")
    print(f"{name}.ogg: {channels} channel(s), {rate} Hz, {frames} frames, {os.path.getsize(path)} bytes")


def tone(freq, rate, amplitude, decay_frames=None):
    def v(i, _c):
        a = amplitude * (math.exp(-i / decay_frames) if decay_frames else 1.0)
        return a * math.sin(2 * math.pi * freq * i / rate)
    return v


# A short mono click: 1 kHz, fading.
write("click", 22050, 1, 1000, tone(1000, 22050, 0.6, 300))
# A stereo blast: left a fading 440 Hz tone, right silent, so the channel order shows.
write("blast", 44100, 2, 1000, lambda i, c: tone(440, 44100, 0.6, 400)(i, c) if c == 0 else 0.0)
# A mono hum for loops: 110 Hz over a whole number of periods (0.5 s).
write("hum", 11025, 1, 5512, tone(110, 11025, 0.4))
# Formats the sound system refuses: three channels, and a rate below 8000 Hz.
write("three_channels", 22050, 3, 1000, lambda i, c: 0.3 * math.sin(2 * math.pi * 300 * (c + 1) * i / 22050))
write("rate_7000", 7000, 1, 1000, tone(500, 7000, 0.5))
