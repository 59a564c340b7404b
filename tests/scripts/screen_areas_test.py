#!/usr/bin/env python3
"""Every screen lives in the folder of its area, and every place where one area includes another
area's screen is listed in the README. Usage: screen_areas_test.py <source root>"""
import os, re, sys

root = sys.argv[1]
screens = os.path.join(root, 'src', 'screens')
failures = []

# No screen file at the root of src/screens but the shared parts.
shared = {'screen_parts', 'list_parts', 'screen_guard'}
for name in sorted(os.listdir(screens)):
    stem, ext = os.path.splitext(name)
    if ext in ('.h', '.cpp') and stem not in shared:
        failures.append(f'src/screens/{name} is a screen outside an area folder')

found = set()
include = re.compile(r'#include "screens/([a-z0-9_]+)/([a-z0-9_]+\.h)"')
for area in sorted(os.listdir(screens)):
    folder = os.path.join(screens, area)
    if not os.path.isdir(folder):
        continue
    for dirpath, _, files in os.walk(folder):
        for f in sorted(files):
            if not f.endswith(('.h', '.cpp')):
                continue
            with open(os.path.join(dirpath, f), encoding='utf-8') as src:
                for other, header in include.findall(src.read()):
                    if other != area:
                        found.add(f'{area}/{f} -> {other}/{header}')

readme = open(os.path.join(root, 'README.md'), encoding='utf-8').read()
block = readme.split('<!-- screen-areas:begin -->')[1].split('<!-- screen-areas:end -->')[0]
listed = {re.sub(r'\s*\(.*\)\s*$', '', line[2:]).strip() for line in block.splitlines() if line.startswith('- ')}

for link in sorted(found - listed):
    failures.append(f'{link} opens another area\'s screen but is not listed in the README\'s layout section')
for link in sorted(listed - found):
    failures.append(f'the README lists {link}, which the code no longer has')

for f in failures:
    print(f)
print(f'{len(found)} links between areas, {len(failures)} problems')
sys.exit(1 if failures else 0)
