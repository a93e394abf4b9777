#!/usr/bin/python3
"""Writes microscope TIFF files with independent writers (tifffile, tiffcp,
ImageJ, ImageMagick) and what tifffile decodes in them, reduced to 16 bits:

  fixtures.py OUT TIFFCP CONVERT IMAGEJ_COMMAND

OUT/manifest.json lists each file with the header the reader must report and
its planes as raw little-endian 16-bit files (OUT/<name>.c<C>.z<Z>.t<T>.u16,
counted from 0, z "max" for the projection over Z). IMAGEJ_COMMAND runs an
ImageJ macro file given after it, with OUT as the macro's argument.
"""
import json
import os
import shlex
import subprocess
import sys

import numpy as np
import tifffile

out, tiffcp, convert, imagej = sys.argv[1:5]
os.makedirs(out, exist_ok=True)
manifest = []


def path(name):
    return os.path.join(out, name + '.tif')


def narrow32(plane):
    """The own reader's narrowing of unsigned 32-bit samples, per plane."""
    v = plane.astype(np.uint64)
    lo, hi = int(v.min()), int(v.max())
    if hi < 256:
        return v.astype(np.uint16)
    if lo == hi:
        return np.full(v.shape, 65535, np.uint16)
    scaled = (v - lo) * 65535
    q = scaled // (hi - lo)
    q += (2 * (scaled % (hi - lo)) >= (hi - lo))
    return q.astype(np.uint16)


def spread(plane, lo, hi, integer):
    """Signed and float samples over the channel's range, half up."""
    if not hi > lo:
        return np.zeros(plane.shape, np.uint16)
    if integer:
        v = plane.astype(np.int64) - int(lo)
        r = int(hi) - int(lo)
        scaled = v * 65535
        q = scaled // r + (2 * (scaled % r) >= r)
        return np.clip(q, 0, 65535).astype(np.uint16)
    v = plane.astype(np.float64)
    with np.errstate(invalid='ignore'):
        x = np.floor((v - lo) * 65535.0 / (hi - lo) + 0.5)
    x = np.where(np.isnan(v), 0, x)
    x = np.where(v == np.inf, 65535, x)
    x = np.where(v == -np.inf, 0, x)
    return np.clip(x, 0, 65535).astype(np.uint16)


def as_tzc(data, axes):
    """The decoded series as [T][Z][C] planes of Y x X."""
    shape = dict(zip(axes, data.shape))
    order = [a for a in 'TZQICSYX' if a in axes]
    data = np.transpose(data, [axes.index(a) for a in order])
    sizes = [shape[a] for a in order]
    t = shape.get('T', 1)
    z = shape.get('Z', 1) * shape.get('Q', 1) * shape.get('I', 1)
    c = shape.get('C', 1) * shape.get('S', 1)
    assert np.prod(sizes) == t * z * c * shape['Y'] * shape['X'], (axes, data.shape)
    return data.reshape(t, z, c, shape['Y'], shape['X'])


def add(name, header, source=None, decoded=None):
    """Records file `name`; its planes come from tifffile's decoding of
    `source` (default: the file itself), which holds the same samples."""
    with tifffile.TiffFile(path(source or name)) as tif:
        series = tif.series[0]
        data = decoded if decoded is not None else series.asarray()
        axes = series.axes
        pages = len(tif.pages)
    tzc = as_tzc(data, axes)
    frames, planes, channels = tzc.shape[:3]
    kind = tzc.dtype.kind
    entry = dict(name=name, file=path(name), planes=[])
    entry['header'] = dict(width=int(tzc.shape[4]), height=int(tzc.shape[3]), pages=pages, channels=channels,
                           planes=planes, frames=frames, bits=tzc.dtype.itemsize * 8,
                           sample_format={'u': 'uint', 'i': 'int', 'f': 'float'}[kind])
    entry['header'].update(header)
    # ImageJ writes its calibration as the rational XResolution in its unit.
    size = header.get('pixel_size') or {}
    if 'per_unit' in size:
        with tifffile.TiffFile(path(name)) as tif:
            tags = tif.pages[0].tags
            x = tags['XResolution'].value
            y = tags['YResolution'].value
        entry['header']['pixel_size'] = dict(x=size['per_unit'] * x[1] / x[0], y=size['per_unit'] * y[1] / y[0],
                                             source=size['source'])
    for c in range(channels):
        converted = np.empty(tzc.shape[:2] + tzc.shape[3:], np.uint16)
        if kind == 'u':
            for t in range(frames):
                for z in range(planes):
                    p = tzc[t, z, c]
                    converted[t, z] = narrow32(p) if p.dtype.itemsize == 4 else p
        else:
            finite = tzc[:, :, c][np.isfinite(tzc[:, :, c])]
            lo = float(finite.min()) if finite.size else 0.0
            hi = float(finite.max()) if finite.size else 0.0
            converted = spread(tzc[:, :, c], lo, hi, kind == 'i')
            entry.setdefault('mapping', []).append(dict(lo=lo, hi=hi))
        for t in range(frames):
            zs = list(range(planes)) + (['max'] if planes > 1 else [])
            for z in zs:
                plane = converted[t].max(axis=0) if z == 'max' else converted[t, z]
                file = os.path.join(out, f'{name}.c{c}.z{z}.t{t}.u16')
                plane.astype('<u2').tofile(file)
                entry['planes'].append(dict(channel=c, z=-1 if z == 'max' else z, t=t, file=file))
    manifest.append(entry)


def run(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


rng = np.random.default_rng(7)


def noise(shape, dtype, lo, hi):
    return rng.integers(lo, hi, shape, endpoint=True).astype(dtype)


# --- tifffile: OME-TIFF, ImageJ hyperstacks, tiles, BigTIFF, planar, types ----
ome3 = noise((3, 37, 45), np.uint16, 0, 65535)
tifffile.imwrite(path('ome_3c'), ome3, ome=True, photometric='minisblack',
                 metadata={'axes': 'CYX', 'Channel': {'Name': ['DAPI', 'GFP', 'mCherry']},
                           'PhysicalSizeX': 0.1625, 'PhysicalSizeY': 0.1625, 'PhysicalSizeXUnit': 'µm',
                           'PhysicalSizeYUnit': 'µm'})
add('ome_3c', dict(compression='none', channel_names=['DAPI', 'GFP', 'mCherry'],
                   pixel_size=dict(x=0.1625, y=0.1625, source='ome')))

ome_tzc = noise((2, 4, 2, 20, 30), np.uint16, 0, 4000)
tifffile.imwrite(path('ome_tzc_deflate'), ome_tzc, ome=True, compression='zlib', photometric='minisblack',
                 metadata={'axes': 'TZCYX', 'Channel': {'Name': ['a & b', 'c']}, 'PhysicalSizeX': 250,
                           'PhysicalSizeXUnit': 'nm', 'PhysicalSizeY': 0.5, 'PhysicalSizeYUnit': 'mm'})
add('ome_tzc_deflate', dict(compression='AdobeDeflate', channel_names=['a & b', 'c'],
                            pixel_size=dict(x=0.25, y=500, source='ome')))

ij = noise((3, 5, 2, 24, 28), np.uint16, 0, 65535)  # T Z C
tifffile.imwrite(path('imagej_tzc'), ij, imagej=True, resolution=(1 / 0.2, 1 / 0.3),
                 metadata={'axes': 'TZCYX', 'unit': 'um'})
add('imagej_tzc', dict(compression='none', channel_names=['', ''], pixel_size=dict(x=0.2, y=0.3, source='imagej')))

ijf = rng.normal(0, 100, (4, 3, 16, 21)).astype(np.float32)  # Z C
ijf[1, 2, 3, 4] = np.nan
tifffile.imwrite(path('imagej_float'), ijf, imagej=True, metadata={'axes': 'ZCYX'})
add('imagej_float', dict(compression='none', pixel_size=None))

tiled = noise((50, 37), np.uint16, 0, 65535)
tifffile.imwrite(path('tiled_deflate'), tiled, tile=(16, 16), compression='zlib', predictor=True,
                 resolution=(25400 / 0.5, 25400 / 0.5), resolutionunit='INCH')
add('tiled_deflate', dict(compression='AdobeDeflate', pixel_size=dict(x=0.5, y=0.5, source='tiff')))

tifffile.imwrite(path('bigtiff16'), tiled, bigtiff=True)
add('bigtiff16', dict(compression='none'))

big8 = noise((3, 19, 23), np.uint8, 0, 255)
tifffile.imwrite(path('bigtiff8_tiled'), big8, bigtiff=True, tile=(16, 16), photometric='minisblack')
add('bigtiff8_tiled', dict(compression='none'))

rgb_sep = noise((3, 21, 26), np.uint8, 0, 255)
tifffile.imwrite(path('rgb_planar2'), rgb_sep, photometric='rgb', planarconfig='separate', rowsperstrip=5)
add('rgb_planar2', dict(compression='none', channel_names=['Red', 'Green', 'Blue']))

rgb16 = noise((21, 26, 3), np.uint16, 0, 65535)
tifffile.imwrite(path('rgb16_contig'), rgb16, photometric='rgb', rowsperstrip=4, compression='zlib')
add('rgb16_contig', dict(compression='AdobeDeflate', channel_names=['Red', 'Green', 'Blue']))

two = noise((17, 19, 2), np.uint16, 0, 65535)
tifffile.imwrite(path('two_samples_tiled'), two, photometric='minisblack', planarconfig='contig', tile=(16, 16),
                 extrasamples=[0])
add('two_samples_tiled', dict(compression='none'))

for dtype, lo, hi in [(np.int8, -128, 127), (np.int16, -30000, 30000), (np.int32, -2**31, 2**31 - 1)]:
    name = 'signed' + str(np.dtype(dtype).itemsize * 8)
    tifffile.imwrite(path(name), noise((2, 13, 17), dtype, lo, hi), photometric='minisblack')
    add(name, dict(compression='none'))

tifffile.imwrite(path('signed16_flat'), np.full((9, 11), -7, np.int16))
add('signed16_flat', dict(compression='none'))

f64 = rng.normal(5, 3, (3, 12, 14))
f64[0, 0, 0] = np.nan
f64[1, 2, 3] = np.inf
f64[2, 4, 5] = -np.inf
tifffile.imwrite(path('float64_stack'), f64, photometric='minisblack')
add('float64_stack', dict(compression='none'))

u32 = noise((2, 15, 16), np.uint32, 100, 4_000_000_000)
tifffile.imwrite(path('uint32_lzma'), u32, compression='lzma', photometric='minisblack')
add('uint32_lzma', dict(compression='LZMA'))

# Two images of one size whose calibrations disagree (centimetres, inches).
tifffile.imwrite(path('calib_cm'), noise((30, 40), np.uint16, 0, 999), resolution=(20000, 20000),
                 resolutionunit='CENTIMETER')
add('calib_cm', dict(compression='none', pixel_size=dict(x=0.5, y=0.5, source='tiff')))
tifffile.imwrite(path('calib_inch'), noise((30, 40), np.uint16, 0, 999), resolution=(25400, 12700),
                 resolutionunit='INCH')
add('calib_inch', dict(compression='none', pixel_size=dict(x=1, y=2, source='tiff')))

# --- tiffcp: each compression and predictor, from uncompressed sources ---------
gray16 = noise((33, 41), np.uint16, 0, 65535)
tifffile.imwrite(path('src16'), gray16)
gray8 = (np.add.outer(np.arange(33), np.arange(41)) * 3 % 256).astype(np.uint8)
tifffile.imwrite(path('src8'), gray8)
f32 = rng.normal(0, 1, (33, 41)).astype(np.float32)
tifffile.imwrite(path('srcf32'), f32)
for name, options, source, libname in [
    ('lzw', 'lzw', 'src16', 'LZW'),
    ('lzw_pred2', 'lzw:2', 'src16', 'LZW'),
    ('zip_pred2', 'zip:2', 'src16', 'AdobeDeflate'),
    ('packbits', 'packbits', 'src16', 'PackBits'),
    ('zstd', 'zstd', 'src16', 'ZSTD'),
    ('lzma', 'lzma', 'src16', 'LZMA'),
    ('lzw8_tiled', 'lzw -t -w 16 -l 16', 'src8', 'LZW'),
    ('float_pred3', 'zip:3', 'srcf32', 'AdobeDeflate'),
    ('float_lzw', 'lzw', 'srcf32', 'LZW'),
    ('bigtiff_zstd', 'zstd -8', 'src16', 'ZSTD'),
]:
    run(f'{shlex.quote(tiffcp)} -c {options} {shlex.quote(path(source))} {shlex.quote(path(name))}')
    add(name, dict(compression=libname), source=source)

# JPEG is lossy: its samples are what libtiff's own decompression gives.
run(f'{shlex.quote(tiffcp)} -c jpeg -r 16 {shlex.quote(path("src8"))} {shlex.quote(path("jpeg8"))}')
run(f'{shlex.quote(tiffcp)} -c none {shlex.quote(path("jpeg8"))} {shlex.quote(path("jpeg8_plain"))}')
add('jpeg8', dict(compression='JPEG'), source='jpeg8_plain')

# --- ImageMagick: RGB ---------------------------------------------------------
run(f'{shlex.quote(convert)} -size 29x17 gradient:red-blue -depth 8 -compress none {shlex.quote(path("magick_rgb"))}')
add('magick_rgb', dict(compression='none', channel_names=['Red', 'Green', 'Blue']))
run(f'{shlex.quote(convert)} -size 29x17 gradient:green-white -depth 16 -compress lzw '
    f'{shlex.quote(path("magick_rgb16_lzw"))}')
run(f'{shlex.quote(tiffcp)} -c none {shlex.quote(path("magick_rgb16_lzw"))} {shlex.quote(path("magick_rgb16_plain"))}')
add('magick_rgb16_lzw', dict(compression='LZW', channel_names=['Red', 'Green', 'Blue']), source='magick_rgb16_plain')

# --- ImageJ: a hyperstack with a calibration, and a calibrated Z stack --------
macro = os.path.join(out, 'hyperstacks.ijm')
with open(macro, 'w') as f:
    f.write('''dir = getArgument();
newImage("hs", "16-bit ramp", 64, 48, 3, 4, 2);
run("Properties...", "channels=3 slices=4 frames=2 pixel_width=0.2 pixel_height=0.25 voxel_depth=1 unit=micron");
for (i = 1; i <= nSlices; i++) { setSlice(i); run("Add...", "value=" + (i * 100) + " slice"); }
saveAs("Tiff", dir + "/ij_hyperstack.tif");
close();
newImage("z", "8-bit random", 40, 30, 6);
run("Properties...", "channels=1 slices=6 frames=1 pixel_width=150 pixel_height=150 voxel_depth=1 unit=nm");
saveAs("Tiff", dir + "/ij_zstack.tif");
close();
newImage("f", "32-bit random", 30, 20, 2, 3, 1);
saveAs("Tiff", dir + "/ij_float.tif");
close();
''')
run(f'{imagej} {shlex.quote(macro)} {shlex.quote(out)}')
add('ij_hyperstack', dict(compression='none', pixel_size=dict(per_unit=1, source='imagej')))
add('ij_zstack', dict(compression='none', pixel_size=dict(per_unit=1e-3, source='imagej')))
add('ij_float', dict(compression='none'))

with open(os.path.join(out, 'manifest.json'), 'w') as f:
    json.dump(manifest, f, indent=1)
