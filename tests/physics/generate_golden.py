#!/usr/bin/env python3
"""Generates the expected values of the rounding-sensitive physics tests.

Independent of the C++ code: float32 rounding through struct, exact fused
multiply-add through fractions, double sine/cosine/arctangent from the host C
library (the same one the native build uses), fma hard cases from libm's fma.
Run: python3 tests/physics/generate_golden.py (writes golden_fma.inc,
golden_body.inc, golden_terrain.inc, golden_solver.inc, golden_impact.inc,
golden_feedback.inc and golden_controller.inc beside this script).
"""
import contextlib
import os
import ctypes
import ctypes.util
import math
import struct
from fractions import Fraction

libm = ctypes.CDLL(ctypes.util.find_library("m"))
libm.fma.restype = ctypes.c_double
libm.fma.argtypes = [ctypes.c_double] * 3
libm.sinf.restype = ctypes.c_float
libm.sinf.argtypes = [ctypes.c_float]
libm.cosf.restype = ctypes.c_float
libm.cosf.argtypes = [ctypes.c_float]


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits64(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def bits32(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def h(x):
    return float.fromhex(x)


# ---------------------------------------------------------------- fma cases
FMA_CASES = [
    ("product rounding lost by a plain sum", h("0x1.0000000000001p0"), h("0x1.fffffffffffffp-1"), -1.0),
    ("square minus its rounding", h("0x1.0000001p0"), h("0x1.0000001p0"), -h("0x1.0000002p0")),
    ("halfway ties to even, down", 1.0, 1.0, h("0x1p-53")),
    ("halfway ties to even, up", h("0x1.0000000000001p0"), 1.0, h("0x1p-53")),
    ("just above halfway", 1.0, 1.0, h("0x1.0000000000001p-53")),
    ("sticky bit far below", h("0x1.fffffffffffffp0"), h("0x1.fffffffffffffp0"), h("0x1p-200")),
    ("sticky bit far below, subtracting", 1.0, 1.0, -h("0x1p-300")),
    ("large addend, tiny product", h("0x1p-600"), h("0x1p-600"), 1.0),
    ("tiny addend dominates nothing", h("0x1.5555555555555p0"), 3.0, -4.0),
    ("exact cancellation gives +0", 2.0, 3.0, -6.0),
    ("negative exact cancellation gives +0", -2.0, 3.0, 6.0),
    ("zero product plus -0", 0.0, -1.0, -0.0),
    ("-0 product plus +0", -0.0, 1.0, 0.0),
    ("underflowed negative product plus +0 stays -0", -h("0x1p-600"), h("0x1p-600"), 0.0),
    ("subnormal result", h("0x1p-537"), h("0x1p-537"), 0.0),
    ("subnormal result with rounding", h("0x1.8p-1070"), 0.5, h("0x1p-1074")),
    ("rounding into the normal range", h("0x1.fffffffffffffp-1023"), 1.0, h("0x1p-1074")),
    ("subnormal inputs", h("0x0.0000000000123p-1022"), h("0x1p52"), h("0x0.0000000000001p-1022")),
    ("overflow to infinity", h("0x1p1023"), 2.0, 0.0),
    ("overflow cancelled by the addend", h("0x1p1000"), h("0x1p100"), -h("0x1.fffffffffffffp1023")),
    ("largest finite by rounding", h("0x1.fffffffffffffp1023"), 1.0, h("0x1p970")),
    ("infinite addend with finite product", h("0x1p1023"), 4.0, -math.inf),
    ("infinite factor", math.inf, 2.0, -1.0),
    ("infinity times zero", math.inf, 0.0, 1.0),
    ("opposite infinities", math.inf, 1.0, -math.inf),
    ("NaN addend", 1.0, 2.0, math.nan),
    ("fraction pattern 1", h("0x1.23456789abcdep3"), h("0x1.fedcba9876543p-7"), h("-0x1.1111111111111p-3")),
    ("fraction pattern 2", h("-0x1.ffffffffffffep500"), h("0x1.0000000000001p500"), h("0x1p1001")),
    ("fraction pattern 3", 0.1, 10.0, -1.0),
    ("fraction pattern 4", 0.04, 0.5 * 0.04 * 0.04, 7.3),
]


def emit_fma():
    print("// name, a, b, c, fma(a, b, c) from the host C library, as bit patterns")
    print("constexpr FmaCase kFmaCases[] = {")
    for name, a, b, c in FMA_CASES:
        r = libm.fma(a, b, c)
        if math.isfinite(r) and r != 0:
            assert bits64(r) == bits64(fma(a, b, c)), name
        print('    {"%s", 0x%016xULL, 0x%016xULL, 0x%016xULL, 0x%016xULL},'
              % (name, bits64(a), bits64(b), bits64(c), bits64(r)))
    print("};")


# ------------------------------------------------------- body integrators
TWO_PI_F = f32(6.2831855)


def wrap(angle):
    v = f32(angle)
    while v < 0:
        v = f32(v + TWO_PI_F)
    while v > TWO_PI_F:
        v = f32(v - TWO_PI_F)
    return v


def to_euler(m):
    cp = math.sqrt(m[0] * m[0] + m[3] * m[3])
    if cp > 2.0 ** -19:
        yaw = math.atan2(m[3], m[0])
        roll = math.atan2(m[7], m[8])
    else:
        yaw = 0.0
        roll = math.atan2(-m[5], m[4])
    pitch = math.atan2(-m[6], cp)
    return [wrap(roll), wrap(pitch), wrap(yaw)]


def from_axis_angle(v):
    x, y, z = v
    length = f32(math.sqrt(x * x + y * y + z * z))
    if length <= f32(1e-5):
        return [1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0]
    r = f32(1.0 / length)
    ax, ay, az = f32(r * x), f32(r * y), f32(r * z)
    c = f32(math.cos(length))
    s = f32(math.sin(length))
    t = 1.0 - c
    return [f32(ax * ax * t + c), f32(ay * ax * t + s * az), f32(az * ax * t - s * ay),
            f32(ay * ax * t - s * az), f32(ay * ay * t + c), f32(az * ay * t + s * ax),
            f32(az * ax * t + s * ay), f32(az * ay * t - s * ax), f32(az * az * t + c)]


def multiply_by(a, b):
    bf = [f32(v) for v in b]
    out = [0.0] * 9
    for i in range(3):
        for j in range(3):
            out[3 * i + j] = f32(a[3 * i + 2] * bf[3 * j + 2] + a[3 * i] * bf[3 * j] + a[3 * i + 1] * bf[3 * j + 1])
    return out


def from_euler(e):
    cr, sr = f32(math.cos(e[0])), f32(math.sin(e[0]))
    cp, sp = f32(math.cos(e[1])), f32(math.sin(e[1]))
    cw, sw = f32(math.cos(e[2])), f32(math.sin(e[2]))
    return [cw * cp, cw * sp * sr - sw * cr, sw * sr + sp * (cw * cr),
            sw * cp, sp * sr * sw + cw * cr, sp * cr * sw - cw * sr,
            -sp, cp * sr, cp * cr]


class Body:
    def __init__(self, **kw):
        self.position = [0.0] * 3
        self.velocity = [0.0] * 3
        self.acceleration = [0.0] * 3
        self.euler = [0.0] * 3
        self.spin = [0.0] * 3
        self.angular_acceleration = [0.0] * 3
        self.orientation = [1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0]
        self.drag = f32(0.2)
        self.angular_drag = 2.0
        self.drag_enabled = True
        self.unaccelerated = False
        for k, v in kw.items():
            setattr(self, k, [f32(x) for x in v] if isinstance(v, list) else v)

    def integrate_orientation(self, dt):
        if dt <= 0:
            return
        limit = dt / 2 if dt > 0.08 else 0.04
        remaining = dt
        while remaining > 0:
            step = min(remaining, limit)
            remaining -= step
            turn = [f32(s * step) for s in self.spin]
            self.orientation = multiply_by(self.orientation, from_axis_angle(turn))
            self.euler = to_euler(self.orientation)
            if self.unaccelerated:
                continue
            eff = list(self.angular_acceleration)
            if self.drag_enabled:
                eff = [f32(eff[k] - f32(self.spin[k] * self.angular_drag)) for k in range(3)]
            self.spin = [f32(fma(eff[k], step, self.spin[k])) for k in range(3)]

    def integrate_position(self, dt):
        if self.unaccelerated:
            d = f32(dt)
            self.position = [f32(self.position[k] + f32(self.velocity[k] * d)) for k in range(3)]
            return
        a = list(self.acceleration)
        if self.drag_enabled:
            a = [f32(a[k] - f32(self.velocity[k] * self.drag)) for k in range(3)]
        g = (dt * 0.5) * dt
        self.position = [f32(fma(a[k], g, self.velocity[k] * dt) + self.position[k]) for k in range(3)]
        self.velocity = [f32(fma(a[k], dt, self.velocity[k])) for k in range(3)]


INTEGRATOR_CASES = [
    # name, body fields, dt, steps
    ("hovering tank one tick", dict(velocity=[12.5, -3.25, 0.75], acceleration=[0.0, 0.0, -160.0],
                                    spin=[0.1, -0.2, 1.3], angular_acceleration=[0.5, 0.0, -2.0],
                                    position=[1000.25, 2000.5, 31.0]), 0.04, 1),
    ("odd tick splits 0.04 then rest", dict(velocity=[80.0, 1.0e-3, -7.0], acceleration=[33.3, -17.1, 9.81],
                                            spin=[2.0, -1.5, 0.25], position=[-512.0, 64.0, 10.0]), 0.07, 1),
    ("long step in two halves", dict(velocity=[-45.0, 60.0, 3.0], acceleration=[-1.0, 2.0, -160.0],
                                     spin=[-0.7, 0.9, 3.1], angular_acceleration=[-4.0, 4.0, 1.0],
                                     euler=[0.0, 0.0, 0.0]), 0.2, 1),
    ("hundred ticks with drag", dict(velocity=[20.0, -10.0, 5.0], acceleration=[85.0, 0.0, -158.4],
                                     spin=[0.3, 0.4, -2.2], angular_acceleration=[1.25, -0.75, 6.5],
                                     position=[4096.0, 8192.0, 100.0], drag=1.5), 0.04, 100),
    ("without drag", dict(velocity=[1.0, 2.0, 3.0], acceleration=[0.1, 0.2, 0.3], spin=[0.01, 0.02, 0.03],
                          drag_enabled=False), 0.04, 25),
    ("unaccelerated", dict(velocity=[7.0, -8.0, 0.5], acceleration=[100.0, 100.0, 100.0],
                           spin=[0.0, 0.5, 0.0], unaccelerated=True, position=[0.1, 0.2, 0.3]), 0.04, 10),
]


def c_float(x):
    return "0x%08xu" % bits32(x)


def emit_integrators():
    print("// Final states after `steps` calls of IntegratePosition then IntegrateOrientation.")
    print("const IntegratorCase kIntegratorCases[] = {")
    for name, fields, dt, steps in INTEGRATOR_CASES:
        start = Body(**fields)
        body = Body(**fields)
        for _ in range(steps):
            body.integrate_position(dt)
            body.integrate_orientation(dt)
        vec = lambda v: "{%s}" % ", ".join(c_float(x) for x in v)
        print('    {"%s",' % name)
        print("     %s, %s, %s," % (vec(start.position), vec(start.velocity), vec(start.acceleration)))
        print("     %s, %s," % (vec(start.spin), vec(start.angular_acceleration)))
        print("     %s, %s, %s, %r, %d," % (c_float(start.drag), "true" if start.drag_enabled else "false",
                                            "true" if start.unaccelerated else "false", dt, steps))
        print("     %s, %s, %s, %s," % (vec(body.position), vec(body.velocity), vec(body.spin), vec(body.euler)))
        print("     {%s}}," % ", ".join("0x%016xULL" % bits64(x) for x in body.orientation))
    print("};")


# ------------------------------------------------------------ Euler checks
EULER_CASES = [
    ("level", [0.0, 0.0, 0.0]),
    ("yaw only", [0.0, 0.0, 1.0]),
    ("negative yaw wraps", [0.0, 0.0, -1.0]),
    ("all three", [0.3, -0.4, 2.5]),
    ("steep pitch", [1.2, 1.5, -2.9]),
]


def emit_euler():
    print("// FromEuler elements and ToEuler of that matrix.")
    print("const EulerCase kEulerCases[] = {")
    for name, e in EULER_CASES:
        e = [f32(x) for x in e]
        m = from_euler(e)
        back = to_euler(m)
        print('    {"%s", {%s}, {%s}, {%s}},' % (name, ", ".join(c_float(x) for x in e),
                                              ", ".join("0x%016xULL" % bits64(x) for x in m),
                                              ", ".join(c_float(x) for x in back)))
    print("};")


# ------------------------------------------------------------- terrain
class Ranmar:
    def __init__(self, i, j, k, l):
        self.u = []
        for _ in range(97):
            s, t = 0.0, 0.5
            for _ in range(24):
                m = ((i * j % 179) * k) % 179
                i, j, k = j, k, m
                l = (53 * l + 1) % 169
                if (l * m) % 64 >= 32:
                    s = f32(s + t)
                t = f32(t * 0.5)
            self.u.append(s)
        self.i97, self.j97, self.c = 96, 32, f32(0.021602869)

    def next(self):
        uni = f32(self.u[self.i97] - self.u[self.j97])
        if uni < 0:
            uni = f32(uni + 1.0)
        self.u[self.i97] = uni
        self.i97 = 96 if self.i97 == 0 else self.i97 - 1
        self.j97 = 96 if self.j97 == 0 else self.j97 - 1
        self.c = f32(self.c - f32(0.45623308))
        if self.c < 0:
            self.c = f32(self.c + f32(0.9999998))
        uni = f32(uni - self.c)
        if uni < 0:
            uni = f32(uni + 1.0)
        return uni

    def gaussian(self):
        u1 = self.next()
        while u1 == 0:
            u1 = self.next()
        u2 = self.next()
        return f32(math.cos(u2 * 6.283185307179586) * math.sqrt(-2.0 * math.log(u1)))


def displace(g, rnd, r0, c0, r1, c1, amp, factor, skip):
    while r1 != r0 + 1:
        rm, cm = r0 + (r1 - r0) // 2, c0 + (c1 - c0) // 2
        a, b, d, e = g[r0][c0], g[r0][c1], g[r1][c1], g[r1][c0]
        gs = [rnd.gaussian() for _ in range(5)]
        centre = f32(gs[0] * amp + (b + a + d + e) * 0.25)
        g[rm][cm] = centre
        vc0 = f32(gs[1] * amp + (e + a + centre) / 3)
        vr0 = f32(gs[2] * amp + (a + centre + b) / 3)
        vc1 = f32(gs[3] * amp + (b + centre + d) / 3)
        vr1 = f32(gs[4] * amp + (e + d + centre) / 3)
        if not skip & 4:
            g[rm][c0] = vc1
        if not skip & 8:
            g[r0][cm] = vr0
        if not skip & 1:
            g[rm][c1] = vc0
        if not skip & 2:
            g[r1][cm] = vr1
        amp = f32(amp * factor)
        displace(g, rnd, r0, c0, rm, cm, amp, factor, 4)
        displace(g, rnd, r0, cm, rm, c1, amp, factor, 2)
        displace(g, rnd, rm, c0, r1, cm, amp, factor, 8)
        r0, c0, skip = rm, cm, 1


def emit_terrain():
    rnd = Ranmar(24, 74, 37, 51)
    first = [rnd.next() for _ in range(5)]
    print("// The first five Next() values after Seed(24, 74, 37, 51).")
    print("constexpr std::uint32_t kRanmarFirst[] = {%s};" % ", ".join(c_float(x) for x in first))
    rnd = Ranmar(24, 74, 37, 51)
    g = [[0.0] * 33 for _ in range(33)]
    displace(g, rnd, 0, 0, 32, 32, 200.0, 0.2, 0)
    for k in range(33):
        g[0][k] = g[32][k] = g[k][0] = g[k][32] = 0.0
    print("// The 33 x 33 patch from a freshly seeded generator, row by row.")
    print("constexpr std::uint32_t kPatch[33 * 33] = {")
    for row in g:
        print("    " + ", ".join(c_float(x) for x in row) + ",")
    print("};")


# ------------------------------------------------------------ height samples
# Heightfield(cols, rows, cell x, cell y, column-major heights) at an origin.
SAMPLE_FIELD = dict(cols=4, rows=3, csx=2.5, csy=3.0, ox=-10.0, oy=5.0,
                    heights=[0.0, 1.5, -2.0,   # column 0, rows 0..2
                             4.25, 7.0, 3.5,
                             -1.0, 2.0, 9.75,
                             6.5, -3.25, 0.5])
SAMPLE_POINTS = [
    ("even cell, below the diagonal", -9.0, 5.5),
    ("even cell, above the diagonal", -9.5, 7.5),
    ("odd cell, first triangle", -6.5, 5.75),
    ("odd cell, second triangle", -5.25, 7.75),
    ("last cell", -3.0, 10.5),
    ("past the far corner", -1.0, 13.0),
    ("before the origin", -12.0, 4.0),
]


def height_at(f, c, r):
    c = min(c, f["cols"] - 1)
    r = min(r, f["rows"] - 1)
    return f32(f["heights"][c * f["rows"] + r])


def sample(f, x, y):
    x, y = f32(x), f32(y)
    csx, csy, ox, oy = f32(f["csx"]), f32(f["csy"]), f32(f["ox"]), f32(f["oy"])
    c = int((x - ox) * f32(1.0 / csx))  # reciprocal in single, the rest in double, toward zero
    r = int((y - oy) * f32(1.0 / csy))
    c = max(0, min(c, f["cols"] - 2))
    r = max(0, min(r, f["rows"] - 2))
    x0 = f32(f32(c * csx) + ox)
    x1 = f32(csx + x0)
    y0 = f32(f32(r * csy) + oy)
    y1 = f32(csy + y0)
    h00, h10, h01, h11 = height_at(f, c, r), height_at(f, c + 1, r), height_at(f, c, r + 1), height_at(f, c + 1, r + 1)
    if (c + r) % 2 == 0:
        if f32(f32(y - y0) - f32(x - x0)) < 0:
            tri, p1, p2, p3 = 0, (x1, y0, h10), (x1, y1, h11), (x0, y0, h00)
        else:
            tri, p1, p2, p3 = 1, (x0, y0, h00), (x1, y1, h11), (x0, y1, h01)
    else:
        if f32(f32(y - y0) - f32(x1 - x)) < 0:
            tri, p1, p2, p3 = 0, (x0, y0, h00), (x1, y0, h10), (x0, y1, h01)
        else:
            tri, p1, p2, p3 = 1, (x1, y1, h11), (x0, y1, h01), (x1, y0, h10)
    a = [p2[k] - p1[k] for k in range(3)]
    b = [p3[k] - p1[k] for k in range(3)]
    n = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]
    length = math.sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2])
    n = [v / length for v in n] if length > 0 else [0.0, 0.0, 1.0]
    if abs(n[2]) > 2.0 ** -52:
        height = f32((n[0] * p3[0] + n[1] * p3[1] + n[2] * p3[2] - n[0] * x - n[1] * y) / n[2])
    else:
        height = p3[2]
    normal = [f32(v) for v in n]
    if normal[2] < 0:
        normal = [-v for v in normal]
    feature = (r + c * (f["rows"] - 1)) * 2 + tri
    return height, normal, c, r, tri, feature


def emit_samples():
    f = SAMPLE_FIELD
    print("// Heightfield::Sample of a 4 x 3 grid, cells 2.5 x 3, origin (-10, 5),")
    print("// column-major heights as listed; no border tiles.")
    print("constexpr float kSampleHeights[] = {%s};" % ", ".join("%rf" % v for v in f["heights"]))
    print("const SampleCase kSampleCases[] = {")
    for name, x, y in SAMPLE_POINTS:
        height, normal, c, r, tri, feature = sample(f, x, y)
        print('    {"%s", %rf, %rf, %s, {%s}, %d, %d, %du, %du},' % (
            name, x, y, c_float(height), ", ".join(c_float(v) for v in normal), c, r, tri, feature))
    print("};")


# ------------------------------------------------------------ solver impulse
def vsub(a, b):
    return [f32(a[k] - b[k]) for k in range(3)]


def vcross(a, b):
    return [f32(f32(a[1] * b[2]) - f32(a[2] * b[1])), f32(f32(a[2] * b[0]) - f32(a[0] * b[2])),
            f32(f32(a[0] * b[1]) - f32(a[1] * b[0]))]


def vdot(a, b):
    return f32(f32(f32(a[1] * b[1]) + f32(a[0] * b[0])) + f32(a[2] * b[2]))


def vlength(a):
    return f32(math.sqrt(vdot(a, a)))


def vscaled(a, s):
    return [f32(v * s) for v in a]


def unrotate(v, e):
    # About z by -yaw, then y by -pitch, then x by -roll; single-precision
    # sine and cosine, each product and sum rounded to float.
    x, y, z = v
    c, s = libm.cosf(f32(-e[2])), libm.sinf(f32(-e[2]))
    x, y = f32(f32(c * x) - f32(s * y)), f32(f32(c * y) + f32(s * x))
    c, s = libm.cosf(f32(-e[1])), libm.sinf(f32(-e[1]))
    x, z = f32(f32(s * z) + f32(c * x)), f32(f32(c * z) - f32(s * x))
    c, s = libm.cosf(f32(-e[0])), libm.sinf(f32(-e[0]))
    y, z = f32(f32(c * y) - f32(s * z)), f32(f32(c * z) + f32(s * y))
    return [x, y, z]


def inertia_along(inertia, axis):
    length = vlength(axis)
    if length <= f32(0.001):
        return f32(f32(f32(inertia[0] + inertia[1]) + inertia[2]) / 3.0)
    unit = vscaled(axis, f32(1.0 / length))
    return vlength([f32(unit[0] * inertia[0]), f32(unit[1] * inertia[1]), f32(unit[2] * inertia[2])])


IMPULSE = dict(mass=1500.0, inertia=[2000.0, 3000.0, 4000.0], position=[10.0, 20.0, 5.0], euler=[0.0, 0.0, 0.5],
               point=[12.0, 19.0, 4.0], direction=[0.0, 0.6, 0.8], magnitude=250.0)


def emit_impulse():
    d = {k: ([f32(v) for v in x] if isinstance(x, list) else f32(x)) for k, x in IMPULSE.items()}
    d["magnitude"] = IMPULSE["magnitude"]
    lever = vsub(d["point"], d["position"])
    arm = vcross(lever, d["direction"])
    inertia = inertia_along(d["inertia"], arm)
    dv = vscaled(d["direction"], f32(d["magnitude"] / d["mass"]))
    dw = unrotate(vscaled(arm, f32(d["magnitude"] / inertia)), d["euler"])
    along = vdot(vcross(arm, lever), d["direction"]) / inertia + 1.0 / d["mass"]
    print("// ApplyImpulse and InverseMassAlong of one contact: mass 1500, inertia")
    print("// (2000, 3000, 4000), at (10, 20, 5) turned 0.5 about z, pushed at")
    print("// (12, 19, 4) along (0, 0.6, 0.8) with 250.")
    print("constexpr std::uint32_t kImpulseVelocity[] = {%s};" % ", ".join(c_float(v) for v in dv))
    print("constexpr std::uint32_t kImpulseSpin[] = {%s};" % ", ".join(c_float(v) for v in dw))
    print("constexpr std::uint64_t kInverseMassAlong = 0x%016xULL;" % bits64(along))


# ------------------------------------------------------------ time of impact
# A tilted, spinning unit box with drag falls onto flat ground at height 0
# (SweepAgainstTerrain): sub-steps sized by the travel bound, then bisection
# down to 2.5 ms. A trial overlaps when its lowest corner is below the ground;
# every trial is kept well clear of the boundary so rounding cannot decide it.
TOI = dict(half=0.5, position=[13.0, 22.0, 1.4], velocity=[3.0, -2.0, -25.0], acceleration=[0.0, 0.0, -160.0],
           spin=[0.4, -0.6, 1.5], euler=[0.1, 0.05, 0.3], dt=0.1)


def f32_length(v):
    return f32(math.sqrt(vdot(v, v)))


def lowest_corner(body, half):
    m = body.orientation
    return min(m[6] * sx * half + m[7] * sy * half + m[8] * sz * half + body.position[2]
               for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1))


def integrated(body, h):
    copy = Body()
    copy.__dict__.update({k: (list(v) if isinstance(v, list) else v) for k, v in body.__dict__.items()})
    copy.integrate_position(h)
    copy.integrate_orientation(h)
    return copy


def sweep_against_ground(start, half, dt):
    def touches(body):
        low = lowest_corner(body, half)
        assert abs(low) > 1e-4, "a trial too close to the ground to decide"
        return low < 0.0

    assert not touches(start)
    radius = f32_length([f32(half)] * 3)
    speed = f32_length(start.velocity)
    turn = f32_length(start.spin) * radius
    push = f32_length(start.acceleration) + speed * start.drag
    w = (speed + turn) * dt + push * dt * dt
    m = max(2.0 * half, 0.05)
    x = dt
    if w > 0.8 * m:
        n = max(1, min(4096, math.ceil(w / (0.4 * m))))
        for i in range(1, n + 1):
            t = i * dt / n
            if touches(integrated(start, t)):
                x = t
                break
        else:
            return None
    if not touches(integrated(start, x)):
        return None
    first_trial = x
    free = start
    half_step, total, found, last_hit = x / 2.0, 0.0, False, True
    while half_step > 0.0025:
        x = x - half_step if last_hit else x + half_step
        trial = integrated(free, x)
        if touches(trial):
            last_hit = True
        else:
            free, total, x, found, last_hit = trial, total + x, 0.0, True, False
        half_step /= 2.0
    return (total if found else min(0.005, first_trial)), free


def emit_toi():
    euler = [f32(v) for v in TOI["euler"]]
    start = Body(position=TOI["position"], velocity=TOI["velocity"], acceleration=TOI["acceleration"],
                 spin=TOI["spin"], euler=euler)
    start.orientation = from_euler(euler)
    result = sweep_against_ground(start, TOI["half"], TOI["dt"])
    assert result is not None
    toi, free = result
    vec = lambda v: "{%s}" % ", ".join(c_float(x) for x in v)
    print("// SweepAgainstTerrain of a box of half-size 0.5 at (13, 22, 1.4), Euler")
    print("// (0.1, 0.05, 0.3), velocity (3, -2, -25), acceleration (0, 0, -160), spin")
    print("// (0.4, -0.6, 1.5), drag 0.2, over 0.1 s onto flat ground at height 0.")
    print("constexpr std::uint64_t kImpactTime = 0x%016xULL;" % bits64(toi))
    print("constexpr std::uint32_t kImpactFreePosition[] = %s;" % vec(free.position))
    print("constexpr std::uint32_t kImpactFreeVelocity[] = %s;" % vec(free.velocity))
    print("constexpr std::uint32_t kImpactFreeSpin[] = %s;" % vec(free.spin))
    print("constexpr std::uint32_t kImpactFreeEuler[] = %s;" % vec(free.euler))


# ------------------------------------------------------------ hover feedback
# The reference Tank's two feedback tables, the evaluators the jet forces run
# for every jet and step.
FAST_REACT = dict(abs_max_error=4.0, mul_error=1.0, abs_max_prime=40.0, mul_prime=1.0, abs_out=1.25, use_damper=True,
                  raw=[0, 0.012012012, 0.04804805, 0.1326922, 0.22482815, 0.33575413, 0.4496587, 0.52893806,
                       0.5841591, 0.62491363, 0.66035604, 0.6934603, 0.7239112, 0.75181997, 0.77738345, 0.8009891,
                       0.82311416, 0.8445252, 0.8656839, 0.88635975, 0.9062334, 0.9249319, 0.942305, 0.95853966,
                       0.97359097, 0.98742115, 1],
                  cor=[0, 0.14417358, 0.30285993, 0.4705098, 0.63604116, 0.7828391, 0.88875604, 0.90928555,
                       0.9236925, 0.9384045, 0.95660603, 0.97823846, 1],
                  err=[0.99333334, 0.99550617, 0.99773824, 0.8993185, 0.7174741, 0.52478576, 0.38660342, 0.27649575,
                       0.18721105, 0.1186165, 0.06864736, 0.033307012, 0.006666667],
                  prm=[0.99333334, 0.99395764, 0.9945636, 0.9951481, 0.99570805, 0.99624, 0.99673635, 0.99719775,
                       0.99762845, 0.9932912, 0.97823954, 0.94816613, 0.91654, 0.8666994, 0.80228066, 0.7250624,
                       0.61981785, 0.4538632, 0.29249236, 0.1657179, 0.08749462, 0.053333335])
SLOW_REACT = dict(abs_max_error=17.5, mul_error=1.0, abs_max_prime=200.0, mul_prime=1.0, abs_out=0.4, use_damper=True,
                  raw=[0, 0.055936534, 0.20200367, 0.39350933, 0.6, 0.73725003, 0.84475005, 0.94100004, 1],
                  cor=[0, 0.27745277, 0.5030505, 0.6869368, 0.8392552, 0.9701493],
                  err=[0.99333334, 0.9939394, 0.9938721, 0.9925541, 0.9695238, 0.8644155, 0.43653658, 0.23630586,
                       0.12715723, 0.06794608, 0.033939365, 0.006666667],
                  prm=[1, 1, 0.8613333, 0.54499996, 0.2213333, 0.05833331, 0.01])
FEEDBACK_POINTS = [(0.7, -3.3), (-2.5, 12.0), (5.0, 50.0), (0.013, 0.4), (-9.0, -150.0), (3.0, -20.0), (0.0, 0.0)]


def clamp1(v):
    return -1.0 if v < -1.0 else 1.0 if v > 1.0 else v


def evaluate_curve(curve, t):
    curve = [f32(v) for v in curve]
    if not curve:
        return 0.0
    if len(curve) == 1 or t <= 0:
        return curve[0]
    if t >= 1:
        return curve[-1]
    n = f32(len(curve) - 1)
    i = min(int(f32(n * t)), len(curve) - 2)
    start = f32(f32(1.0 / n) * f32(i))
    f = f32((t - start) * n)
    return f32(curve[i] + f * (curve[i + 1] - curve[i]))


def evaluate_feedback(table, error, rate):
    error, rate = f32(error), f32(rate)
    error_scale = f32(1.0 / f32(table["abs_max_error"]))
    rate_scale = f32(1.0 / f32(table["abs_max_prime"]))
    a = clamp1(f32(error * error_scale))
    b = clamp1(f32(rate * rate_scale))
    c = clamp1(f32(f32(table["mul_error"]) * error * error_scale))
    d = clamp1(f32(f32(table["mul_prime"]) * rate_scale * rate))
    c_negative, d_negative = c < 0, d < 0
    if c_negative:
        c, a = -c, -a
    if d_negative:
        d, b = -d, -b
    r = evaluate_curve(table["raw"], c)
    q = -evaluate_curve(table["cor"], d)
    wr = we = 1.0
    if table["use_damper"]:
        wr = evaluate_curve(table["prm"], a)
        we = evaluate_curve(table["err"], b)
    if c_negative:
        r = -r
    if d_negative:
        q = -q
    return f32(clamp1(f32(wr * q + we * r)) * f32(table["abs_out"]))


def emit_feedback():
    print("// FeedbackTable::Evaluate of the reference Tank's fast_react and slow_react")
    print("// tables: error, rate, fast, slow.")
    print("const FeedbackCase kFeedbackCases[] = {")
    for error, rate in FEEDBACK_POINTS:
        print("    {%rf, %rf, %s, %s}," % (error, rate, c_float(evaluate_feedback(FAST_REACT, error, rate)),
                                          c_float(evaluate_feedback(SLOW_REACT, error, rate))))
    print("};")


# ------------------------------------------------------------ controller step
# One controller step of a tilted, spinning Tank, function by function: the
# four jet forces with the levelling biases, the pitch servo (its hold taking
# over as the Tank starts to climb), the zoomed yaw-rate servo and a jump.
# Where no wider precision is given, float operands are worked in float and
# anything with a double operand in double, each rounded as C would.
libm.tanf.restype = ctypes.c_float
libm.tanf.argtypes = [ctypes.c_float]
libm.atan2f.restype = ctypes.c_float
libm.atan2f.argtypes = [ctypes.c_float, ctypes.c_float]
libm.sqrtf.restype = ctypes.c_float
libm.sqrtf.argtypes = [ctypes.c_float]

PI_F = f32(3.1415927)
JET_SPEED = [0.99, 0.99166405, 0.9938479, 0.99608296, 0.99800664, 0.9993624, 0.9998725, 1, 1, 0.9883585, 0.9417926,
             0.817795, 0.33, 0.15, 0.09, 0.08]
JET_HEIGHT = [1, 0.998515, 0.993988, 0.98425317, 0.9710889, 0.9583333, 0.95, 0.93333334, 0.8833333, 0.77000004,
              0.5733332, 0.30166662, 0.01]
JET_HEIGHT_CONSIDER = [0, 0, 0.018181825, 0.04967534, 0.09056279, 0.13865803, 0.18372297, 0.25, 0.42848498, 0.7620563,
                       0.8980087, 0.95090914, 0.97855705, 0.99357146, 0.99]
JET_ABATE = [1] * 23 + [0.9999726, 0.9985881, 0.9916743, 0.97172785, 0.92706764, 0.85908675, 0.7636766, 0.64811724,
                        0.5217561, 0.39453262, 0.2750498, 0.16507287, 0.07255264, 0.011592448, 0]
TANK = dict(turn_adjust=4.5, jet_abate_max=f32(1.5), tilt_err_mag=f32(1.0), roll_err_mag=f32(1.0), tilt_max=f32(0.84),
            roll_max=f32(0.9), base_react=f32(0.0055), slope_react=f32(0.003), jump_velocity=200.0,
            jump_fuel_cost=6000.0, maximum_altitude=3.25)
TANK_JETS = [[f32(x), f32(y), f32(-1.3065032958984375)] for x, y in
             ((3.334503173828125, -2.5984954833984375), (3.334503173828125, 2.5984954833984375),
              (-4.6044921875, -2.5984954833984375), (-4.6044921875, 2.5984954833984375))]
DOWN = [0.0, 0.0, -1.0]

CONTROLLER = dict(position=[100.5, 200.25, 12.0], velocity=[12.0, -3.0, 31.5], spin=[0.3, -0.25, 0.6],
                  euler=[0.05, 6.2, 0.7], mass=21000.0, inertia=[30000.0, 90000.0, 110000.0], angular_drag=2.0,
                  heights=[2.9, 3.6, 4.4, 12.5], pair_slopes=[0.05, -0.03, 0.02, 0.04],
                  slope_weights=[1.0, 0.9, 1.0, 0.75], speed=0.4, jet_level=1.0, tilt_target=0.2,
                  roll_target=-0.3, ground_velocity_z=[0.5, 0.0, -1.0, 2.0], hold_base=0.1,
                  turn=0.6, yaw_angular_acceleration=[1.5, -2.0, 0.7], fuel=20000.0)


def vadd(a, b):
    return [f32(a[k] + b[k]) for k in range(3)]


def transform(m, v):
    return [f32(m[3 * i] * v[0] + m[3 * i + 1] * v[1] + m[3 * i + 2] * v[2]) for i in range(3)]


def transform_t(m, v):
    return [f32(m[i] * v[0] + m[3 + i] * v[1] + m[6 + i] * v[2]) for i in range(3)]


def clamp(v, low, high):
    return low if v < low else high if v > high else v


def velocity_at(body, p):
    s = body["spin"]
    if not s[0] * s[0] + s[1] * s[1] + s[2] * s[2] > 1e-5:
        return list(body["velocity"])
    w = transform(body["orientation"], s)
    r = vsub(p, body["position"])
    turn = [f32(w[1] * r[2] - w[2] * r[1]), f32(w[2] * r[0] - w[0] * r[2]), f32(w[0] * r[1] - w[1] * r[0])]
    return vadd(body["velocity"], turn)


def jet_forces(body, jets):
    bias = [0.0] * 4
    for p, (a, b) in enumerate(((0, 2), (1, 3), (0, 1), (2, 3))):
        slope = jets["pair_slopes"][p]
        if p < 2:
            limit = f32(f32(TANK["tilt_max"] * PI_F) / 2.0)
            x = clamp(f32(slope - jets["tilt_target"]), -limit, limit)
            span = abs(f32(jets["positions"][a][0] - jets["positions"][b][0]))
            gain = TANK["tilt_err_mag"]
        else:
            limit = f32(f32(TANK["roll_max"] * PI_F) / 2.0)
            x = clamp(f32(f32(f32(jets["roll_target"] * PI_F) / 2.0) + slope), -limit, limit)
            span = abs(f32(jets["positions"][a][1] - jets["positions"][b][1]))
            gain = TANK["roll_err_mag"]
        v = f32(f32(libm.sinf(x) - f32(libm.cosf(x) * libm.tanf(slope))) * span)
        v = f32(v * gain)
        if v < 0:
            bias[b] = f32(bias[b] - v)
        else:
            bias[a] = f32(bias[a] + v)
    force, torque = [0.0] * 3, [0.0] * 3
    ws = evaluate_curve(JET_SPEED, jets["speed"])
    wc = evaluate_curve(JET_HEIGHT_CONSIDER, jets["speed"])
    for i in range(4):
        h = max(0.5, jets["heights"][i])
        ratio = h / jets["height_reference"]
        g = min(1.0, ratio)
        target = bias[i] + jets["altitude"] * jets["jet_level"] + jets["speed_height"]
        error = f32(target - h)
        abate = evaluate_curve(JET_ABATE, f32(ratio / TANK["jet_abate_max"]))
        rate = velocity_at(body, jets["world_positions"][i])[2]
        fast = evaluate_feedback(FAST_REACT, error, rate)
        slow = evaluate_feedback(SLOW_REACT, error, rate)
        wh = evaluate_curve(JET_HEIGHT, f32(g))
        blend = f32((wh * wc + ws) / f32(wc + 1.0))
        d = (((1.0 - blend) * slow + blend * fast) * jets["gravity_percent"] * jets["gravity"] + jets["gravity"]) \
            * abate / 3.0
        d *= jets["slope_weights"][i]
        if not d > 1e-5:
            continue
        f = f32(-d)
        force = vadd(force, vscaled(jets["force_directions"][i], f))
        react = f32((TANK["slope_react"] * min(1.0 - g, jets["speed"]) + TANK["base_react"]) * f)
        arm = vsub(jets["world_positions"][i], body["position"])
        push = vscaled(transform(body["orientation"], jets["force_directions"][i]), react)
        torque = vadd(torque, transform_t(body["orientation"], vcross(arm, push)))
    return [0.0, 0.0, force[2]], [torque[0], torque[1], 0.0]


def pitch_servo(body, jets, jet_torque, zoom, hold):
    if jets["height_reference"] <= 0:
        return [0.0] * 3
    lowest = min(jets["heights"])
    rise = min(f32(velocity_at(body, jets["world_positions"][i])[2] - jets["ground_velocities"][i][2])
               for i in range(4))
    air = clamp((lowest / jets["height_reference"] - 1.0) / max(0.01, TANK["jet_abate_max"] - 1.0), 0.0, 1.0)
    climb = clamp(f32(f32(rise - 10.0) / 30.0), 0.0, 1.0)
    weight = 1.0 if zoom else max(climb, air)
    m = body["orientation"]
    fw = transform(m, [1.0, 0.0, 0.0])
    level = libm.sqrtf(f32(f32(fw[0] * fw[0]) + f32(fw[1] * fw[1])))
    if level < f32(1e-4):
        return [0.0] * 3
    axis = transform_t(m, [f32(-fw[1] / level), f32(fw[0] / level), 0.0])
    pitch = libm.atan2f(-fw[2], level)
    if not hold["active"] and hold["armed"] and climb > 0:
        hold.update(armed=False, active=True, offset=f32(pitch - hold["base"]))
    if air == 0 and rise <= 0:
        hold.update(armed=True, active=False, base=jets["tilt_target"])
    elif not hold["active"] and air == 0 and climb == 0:
        hold.update(armed=True, base=jets["tilt_target"])
    if weight == 0:
        return [0.0] * 3
    limit = f32(f32(TANK["tilt_max"] * PI_F) / 2.0)
    offset = hold["offset"] if hold["active"] else 0.0
    target = clamp(f32(offset + jets["tilt_target"]), -limit, limit)
    k = max(TANK["turn_adjust"], 0.0)
    stiffness = 4.0 * k
    if zoom:
        stiffness = max(stiffness, 64.0)
    u = clamp(stiffness * (target - pitch) - vdot(body["spin"], axis) * 2.0 * math.sqrt(stiffness), -k, k)
    return vscaled(axis, f32(weight * (u - vdot(jet_torque, axis))))


def yaw_servo(body, turn, angular_acceleration):
    up = unrotate([0.0, 0.0, 1.0], body["euler"])
    k = max(TANK["turn_adjust"], 0.0)
    rate = vdot(body["spin"], up)
    drag = body["angular_drag"]
    u = clamp((turn * k / max(0.1, drag) - rate) * 12.0 + drag * rate, -k, k)
    return vadd(angular_acceleration, vscaled(up, f32(u - vdot(angular_acceleration, up))))


def normalized_or(v, fallback):
    length = vlength(v)
    return vscaled(v, f32(1.0 / length)) if length > f32(1e-8) else fallback


def apply_impulse(body, point, direction, magnitude):
    arm = vcross(vsub(point, body["position"]), direction)
    inertia = inertia_along(body["inertia"], arm)
    dv = vscaled(direction, f32(magnitude / body["mass"]))
    dw = unrotate(vscaled(arm, f32(magnitude / inertia)), body["euler"])
    return dv, dw


def try_jump(body, jets, fuel):
    reference = max(0.001, jets["height_reference"])
    weights, total = [0.0] * 4, 0.0
    for i in range(4):
        if jets["heights"][i] < reference:
            weights[i] = 1.0 - clamp(jets["heights"][i] / reference, 0.0, 1.0)
            if weights[i] > 0:
                total += weights[i]
    assert total > 0 and fuel >= TANK["jump_fuel_cost"]
    p = jets["positions"]
    centre = vscaled(vadd(vadd(vadd(p[0], p[1]), p[2]), p[3]), 0.25)
    impulse = body["mass"] * TANK["jump_velocity"]
    m = body["orientation"]
    up = transform(m, [0.0, 0.0, 1.0])
    dv_sum, dw_sum = [0.0] * 3, [0.0] * 3
    for i in range(4):
        if not weights[i] > 0:
            continue
        direction = normalized_or(transform(m, [-c for c in jets["directions"][i]]), up)
        point = vadd(body["position"], transform(m, vsub(p[i], centre)))
        dv, dw = apply_impulse(body, point, direction, weights[i] / total * impulse)
        dv_sum, dw_sum = vadd(dv_sum, dv), vadd(dw_sum, dw)
    return vadd(body["velocity"], dv_sum), vadd(body["spin"], dw_sum), f32(fuel - TANK["jump_fuel_cost"])


def emit_controller():
    c = {k: ([f32(x) for x in v] if isinstance(v, list) else v) for k, v in CONTROLLER.items()}
    body = dict(position=c["position"], velocity=c["velocity"], spin=c["spin"], euler=c["euler"],
                orientation=from_euler(c["euler"]), mass=f32(c["mass"]), inertia=c["inertia"],
                angular_drag=f32(c["angular_drag"]))
    jets = dict(positions=TANK_JETS, directions=[DOWN] * 4, force_directions=[DOWN] * 4,
                world_positions=[vadd(transform(body["orientation"], p), body["position"]) for p in TANK_JETS],
                heights=CONTROLLER["heights"], pair_slopes=c["pair_slopes"], slope_weights=CONTROLLER["slope_weights"],
                speed=f32(c["speed"]), height_reference=TANK["maximum_altitude"] + 9.813613,
                altitude=TANK["maximum_altitude"], speed_height=0.0, gravity_percent=1.0, gravity=160.0,
                jet_level=CONTROLLER["jet_level"], tilt_target=f32(c["tilt_target"]),
                roll_target=f32(c["roll_target"]),
                ground_velocities=[[0.0, 0.0, v] for v in c["ground_velocity_z"]])
    force, torque = jet_forces(body, jets)
    hold = dict(armed=True, active=False, base=f32(c["hold_base"]), offset=0.0)
    servo = pitch_servo(body, jets, torque, False, hold)
    assert hold["active"], "the climb should hand the pitch to the hold"
    yaw = yaw_servo(body, CONTROLLER["turn"], c["yaw_angular_acceleration"])
    velocity, spin, fuel = try_jump(body, jets, f32(c["fuel"]))

    vec = lambda v: "{%s}" % ", ".join(c_float(x) for x in v)
    print("// One step of a Tank at (100.5, 200.25, 12), Euler (0.05, 6.2, 0.7), velocity")
    print("// (12, -3, 31.5), spin (0.3, -0.25, 0.6), on the reference Tank tables and jets")
    print("// (directions straight down) at full jet level: the state as given, then the")
    print("// results of the jet forces, the pitch servo (unzoomed, hold armed at base 0.1),")
    print("// the yaw-rate servo (turn 0.6) and a jump (mass 21000, fuel 20000).")
    print("constexpr std::uint64_t kControllerOrientation[] = {%s};" %
          ", ".join("0x%016xULL" % bits64(x) for x in body["orientation"]))
    print("constexpr std::uint32_t kControllerWorldPositions[4][3] = {%s};" %
          ", ".join(vec(p) for p in jets["world_positions"]))
    print("constexpr std::uint32_t kControllerForce[] = %s;" % vec(force))
    print("constexpr std::uint32_t kControllerTorque[] = %s;" % vec(torque))
    print("constexpr std::uint32_t kControllerPitchServo[] = %s;" % vec(servo))
    print("constexpr std::uint32_t kControllerHoldOffset = %s;" % c_float(hold["offset"]))
    print("constexpr std::uint32_t kControllerYawServo[] = %s;" % vec(yaw))
    print("constexpr std::uint32_t kControllerJumpVelocity[] = %s;" % vec(velocity))
    print("constexpr std::uint32_t kControllerJumpSpin[] = %s;" % vec(spin))
    print("constexpr std::uint32_t kControllerJumpFuel = %s;" % c_float(fuel))


def write(name, *emitters):
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with open(path, "w") as out, contextlib.redirect_stdout(out):
        print("// Generated by tests/physics/generate_golden.py; do not edit.")
        for emit in emitters:
            emit()


if __name__ == "__main__":
    write("golden_fma.inc", emit_fma)
    write("golden_body.inc", emit_integrators, emit_euler)
    write("golden_terrain.inc", emit_terrain, emit_samples)
    write("golden_solver.inc", emit_impulse)
    write("golden_impact.inc", emit_toi)
    write("golden_feedback.inc", emit_feedback)
    write("golden_controller.inc", emit_controller)
