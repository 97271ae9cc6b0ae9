#!/usr/bin/env bash
# Makes the Petra-sized stand-in for peers.sh: the three arches photographs of
# the shared data enlarged to 2003 x 3024 (6.06 MP each, a 16 MP panorama),
# bicubic, JPEG quality 92, their EXIF copied, so that detection sees the
# same lens and field of view.
#   bench/EndToEnd/stand-in.sh [output folder (/tmp/rp-petra)] [arches folder]
# The arches folder defaults to data/arches of the shared folder beside the
# checkout, or of the one VOX_SHARED_DIR names.
# Needs the benchmark packages python3-opencv and libimage-exiftool-perl.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-/tmp/rp-petra}
shared=${VOX_SHARED_DIR:-$here/../../../shared}
arches=${2:-$shared/data/arches}
py=${PYTHON:-/usr/bin/python3}
for tool in "$py" exiftool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "stand-in: $tool is not installed" >&2; exit 1; }
done
[ -d "$arches" ] || { echo "stand-in: no arches set at $arches" >&2; exit 1; }
mkdir -p "$out"
for name in JDW_0302 JDW_0303 JDW_0304; do
  src=$arches/$name.jpg
  dst=$out/$name.jpg
  "$py" - "$src" "$dst" <<'PY'
import sys, cv2
src, dst = sys.argv[1], sys.argv[2]
image = cv2.imread(src)
if image is None:
    sys.exit("stand-in: %s cannot be read" % src)
big = cv2.resize(image, (2003, 3024), interpolation=cv2.INTER_CUBIC)
if not cv2.imwrite(dst, big, [cv2.IMWRITE_JPEG_QUALITY, 92]):
    sys.exit("stand-in: %s cannot be written" % dst)
PY
  exiftool -q -overwrite_original -TagsFromFile "$src" -exif:all "$dst"
done
echo "stand-in: 3 pictures of 2003 x 3024 in $out"
