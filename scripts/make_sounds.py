#!/usr/bin/env python3
"""Generates the program's short wave sounds (mono, 16-bit PCM, 11025 Hz).

Every sound is synthesised here from tones, sweeps and shaped noise with a
fixed seed, so running the script again writes the same bytes.

    scripts/make_sounds.py [OUTPUT_FOLDER]     (default: samples/)
"""

import math
import os
import random
import struct
import sys
import wave

RATE = 11025


def seconds(n):
    return int(round(n * RATE))


def tone(freq, dur, amp=1.0, phase=0.0):
    n = seconds(dur)
    return [amp * math.sin(phase + 2 * math.pi * freq * i / RATE) for i in range(n)]


def sweep(f0, f1, dur, amp=1.0):
    n = seconds(dur)
    out, phase = [], 0.0
    for i in range(n):
        f = f0 + (f1 - f0) * i / max(1, n - 1)
        phase += 2 * math.pi * f / RATE
        out.append(amp * math.sin(phase))
    return out


def noise(dur, seed, amp=1.0, smooth=0.0):
    """White noise, low-passed by a one-pole filter when smooth > 0."""
    rng = random.Random(seed)
    n = seconds(dur)
    out, y = [], 0.0
    for _ in range(n):
        x = rng.uniform(-1.0, 1.0)
        y = smooth * y + (1.0 - smooth) * x
        out.append(amp * y)
    if smooth > 0:
        peak = max(1e-9, max(abs(v) for v in out))
        out = [amp * v / peak for v in out]
    return out


def crackle(dur, seed, density, amp=1.0):
    """Sparse decaying clicks over a hiss: an arc."""
    rng = random.Random(seed)
    n = seconds(dur)
    out = [0.15 * amp * rng.uniform(-1, 1) for _ in range(n)]
    i = 0
    while i < n:
        i += rng.randint(1, max(1, int(RATE / density)))
        level = amp * rng.uniform(0.4, 1.0)
        for k in range(min(40, n - i)):
            out[i + k] += level * math.exp(-k / 6.0) * rng.uniform(-1, 1)
    return out


def mix(*tracks):
    n = max(len(t) for t in tracks)
    return [sum(t[i] for t in tracks if i < len(t)) for i in range(n)]


def then(*tracks):
    out = []
    for t in tracks:
        out.extend(t)
    return out


def envelope(samples, attack=0.005, release=0.01, decay=0.0):
    """Short ramps at both ends (no clicks) and an optional exponential decay."""
    n = len(samples)
    a, r = max(1, seconds(attack)), max(1, seconds(release))
    out = []
    for i, v in enumerate(samples):
        g = min(1.0, i / a, (n - 1 - i) / r)
        if decay:
            g *= math.exp(-decay * i / RATE)
        out.append(v * max(0.0, g))
    return out


def tremolo(samples, rate, depth):
    return [v * (1.0 - depth + depth * 0.5 * (1 + math.sin(2 * math.pi * rate * i / RATE)))
            for i, v in enumerate(samples)]


def hum(freq, dur, amp):
    """A motor: a tone with two harmonics. Whole cycles, so it loops cleanly."""
    return mix(tone(freq, dur, amp), tone(2 * freq, dur, amp * 0.4), tone(3 * freq, dur, amp * 0.2))


def loop_edges(samples, fade=0.004):
    """Only a tiny fade at the joins: a looping sound must not pump."""
    return envelope(samples, fade, fade)


SOUNDS = {
    # Spindle turning in the air, looped during rapid and air moves.
    "aircut1.wav": lambda: loop_edges(mix(hum(180, 0.5, 0.35), noise(0.5, 1, 0.05, 0.6))),
    # Spindle under load: the hum lower and a rough cutting noise over it.
    "cutting1.wav": lambda: loop_edges(mix(hum(160, 0.5, 0.3),
                                           tremolo(noise(0.5, 2, 0.45, 0.35), 24, 0.5))),
    # Hand grinder running free, and grinding.
    "grinder1.wav": lambda: loop_edges(mix(tone(2400, 0.4, 0.25), tone(1200, 0.4, 0.15),
                                           noise(0.4, 3, 0.1, 0.2))),
    "grinder2.wav": lambda: loop_edges(mix(tone(1800, 0.4, 0.2), tremolo(noise(0.4, 4, 0.5, 0.1), 30, 0.4))),
    "grindoff.wav": lambda: envelope(mix(sweep(1800, 200, 0.5, 0.35), noise(0.5, 5, 0.1, 0.3)), decay=4.0),
    # Brush strokes (hake), its end.
    "hake.wav": lambda: loop_edges(tremolo(noise(0.4, 6, 0.4, 0.85), 5, 0.7)),
    "kanoku.wav": lambda: envelope(noise(0.25, 7, 0.4, 0.85), 0.01, 0.05, decay=10.0),
    # Spatula (hera): the press, the scrape, the lift.
    "hera1.wav": lambda: envelope(mix(noise(0.08, 8, 0.6, 0.3), tone(900, 0.08, 0.3)), 0.001, 0.02, decay=30.0),
    "hera2.wav": lambda: loop_edges(tremolo(noise(0.4, 9, 0.4, 0.5), 12, 0.6)),
    "heraoku.wav": lambda: envelope(mix(noise(0.1, 10, 0.5, 0.4), tone(600, 0.1, 0.3)), 0.001, 0.02, decay=25.0),
    # Sanding paper, its end.
    "paper.wav": lambda: envelope(noise(0.15, 11, 0.4, 0.2), 0.01, 0.03),
    "paperoku.wav": lambda: envelope(noise(0.2, 12, 0.35, 0.2), 0.005, 0.05, decay=12.0),
    # The NC search found its block.
    "pi.wav": lambda: envelope(tone(2000, 0.12, 0.4), 0.003, 0.02),
    # A run ended well: two bell strokes.
    "pokin.wav": lambda: then(envelope(mix(tone(1320, 0.15, 0.35), tone(2640, 0.15, 0.1)), 0.002, 0.01, decay=12),
                              envelope(mix(tone(1760, 0.4, 0.35), tone(3520, 0.4, 0.1)), 0.002, 0.05, decay=7)),
    # Tool change: a clunk, then the air blast of the changer.
    "toolchg.wav": lambda: then(envelope(mix(tone(110, 0.1, 0.6), noise(0.1, 13, 0.3, 0.5)), 0.001, 0.02, decay=25),
                                envelope(noise(0.3, 14, 0.3, 0.05), 0.02, 0.1, decay=6)),
    # The work turned over in the press: a low thud.
    "press.wav": lambda: envelope(mix(sweep(140, 60, 0.3, 0.7), noise(0.3, 15, 0.2, 0.8)), 0.002, 0.05, decay=9),
    # A pick on the model.
    "touch.wav": lambda: envelope(mix(tone(3000, 0.04, 0.4), noise(0.04, 16, 0.2)), 0.001, 0.01, decay=60),
    # Welding arc, its end.
    "welding.wav": lambda: loop_edges(crackle(0.5, 17, 90, 0.45)),
    "weldoku.wav": lambda: envelope(noise(0.3, 18, 0.3, 0.1), 0.005, 0.08, decay=8),
    # A work set up: a short rising chirp.
    "workset.wav": lambda: envelope(sweep(500, 1500, 0.18, 0.35), 0.005, 0.03),
    # The alarm (interference, NC alarm).
    "systemhand.wav": lambda: then(envelope(tone(988, 0.15, 0.4), 0.003, 0.01),
                                   envelope(tone(740, 0.25, 0.4), 0.003, 0.05, decay=4)),
}


def write_wave(path, samples):
    frames = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(v * 32767))))) for v in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "samples")
    os.makedirs(out_dir, exist_ok=True)
    for name, make in SOUNDS.items():
        samples = make()
        peak = max(abs(v) for v in samples)
        if peak > 0.95:  # keep clear of clipping
            samples = [v * 0.95 / peak for v in samples]
        write_wave(os.path.join(out_dir, name), samples)
        print(f"{name}: {len(samples) / RATE:.2f} s")


if __name__ == "__main__":
    main()
