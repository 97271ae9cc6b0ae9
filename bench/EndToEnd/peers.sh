#!/usr/bin/env bash
# Runs the whole road on one folder of photographs with this system's headless
# program and, in the same run, with the established open-source stitchers:
# Hugin's command-line pipeline (pto_gen, cpfind, cpclean, autooptimiser, pano_modify,
# nona, enblend) and OpenCV's stitcher. Every step runs under GNU time -v; the
# table gives wall time and peak resident memory per step, then every output is
# checked with exiftool and tiffinfo.
#   bench/EndToEnd/peers.sh <folder of photographs> [work folder]
# (bench/EndToEnd/stand-in.sh makes a Petra-sized folder from the shared data.)
# The peers are benchmark packages (hugin-tools, enblend, python3-opencv,
# libimage-exiftool-perl, libtiff-tools); a missing one is reported and skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
folder=${1:?usage: peers.sh <folder of photographs> [work folder]}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/vox-peers.XXXXXX")}
mkdir -p "$work"
threads=${THREADS:-$(nproc)}
# Every OpenMP program (ours, nona, enblend, OpenCV's) on the same stated
# thread count and with passive wait: on a loaded machine spinning workers
# steal the cores the timed threads need.
export OMP_WAIT_POLICY=PASSIVE OMP_NUM_THREADS=$threads
shopt -s nullglob nocaseglob
photos=("$folder"/*.jpg "$folder"/*.jpeg "$folder"/*.tif "$folder"/*.tiff)
shopt -u nocaseglob
if [ ${#photos[@]} -lt 2 ]; then
  echo "peers: fewer than two photographs in $folder" >&2
  exit 1
fi
ours=${VOX_END_TO_END:-$root/build/bin/bench_end_to_end}
report=$work/report.txt
: >"$report"

# step <tool> <label> <command...>: runs one step under time -v, appends
# "tool label seconds peakMB status" to the report.
step() {
  local tool=$1 label=$2
  shift 2
  local log="$work/$tool-$label.time"
  /usr/bin/time -v -o "$log" "$@" >"$work/$tool-$label.out" 2>&1
  local rc=$?
  local wall peak
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$log")
  peak=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$log")
  printf "%-8s %-14s %10.2f s %10s MB  rc=%d\n" "$tool" "$label" "${wall:-0}" "${peak:-?}" "$rc" | tee -a "$report"
  return $rc
}

have() { command -v "$1" >/dev/null 2>&1; }

echo "photographs: ${#photos[@]} in $folder; threads: $threads; work: $work" | tee -a "$report"

# This system: description, detection, optimisation, settling, final render.
if [ -x "$ours" ]; then
  step vox whole "$ours" --threads "$threads" --output "$work/vox" "$folder" && cat "$work/vox-whole.out" >>"$report"
else
  echo "vox: $ours is not built (scripts/build bench_end_to_end)" | tee -a "$report"
fi

# Hugin's pipeline, one program per stage, as its users run it: the control
# points cleaned (cpclean) before the optimiser sees them.
if have pto_gen && have cpfind && have cpclean && have autooptimiser && have pano_modify && have nona && have enblend; then
  h=$work/hugin
  mkdir -p "$h"
  step hugin pto_gen pto_gen -o "$h/p.pto" "${photos[@]}" &&
    step hugin cpfind cpfind --multirow --ncores="$threads" -o "$h/p.pto" "$h/p.pto" &&
    step hugin cpclean cpclean -o "$h/p.pto" "$h/p.pto" &&
    step hugin autooptimiser autooptimiser -a -m -l -s -o "$h/p.pto" "$h/p.pto" &&
    step hugin pano_modify pano_modify --canvas=AUTO --crop=AUTO -o "$h/p.pto" "$h/p.pto" &&
    step hugin nona nona -m TIFF_m -o "$h/layer" "$h/p.pto" &&
    step hugin enblend enblend -o "$h/panorama.tif" "$h"/layer*.tif
  awk '{ if ($1 == "hugin") s += $3 } END { printf "hugin    total          %10.2f s\n", s }' "$report" | tee -a "$report"
  # enblend's default seams are its own graph cut; its nearest-feature
  # seams are the quick form, timed beside it on the same layers.
  if ls "$h"/layer*.tif >/dev/null 2>&1; then
    step enblend nft enblend --primary-seam-generator=nft -o "$h/panorama-nft.tif" "$h"/layer*.tif
  fi
else
  echo "hugin: the Hugin tools (pto_gen, cpfind, cpclean, autooptimiser, pano_modify, nona) or enblend are not installed" | tee -a "$report"
fi

# OpenCV's stitcher in panorama mode, through the system's Python (Debian's
# python3-opencv), whatever python3 comes first on the path.
py=${PYTHON:-/usr/bin/python3}
[ -x "$py" ] || py=python3
if "$py" -c 'import cv2' 2>/dev/null; then
  step opencv stitch "$py" - "$threads" "$work/opencv.jpg" "${photos[@]}" <<'PY'
import sys, cv2
threads, out, paths = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
cv2.setNumThreads(threads)
images = [cv2.imread(p) for p in paths]
status, pano = cv2.Stitcher_create(cv2.Stitcher_PANORAMA).stitch(images)
if status != 0:
    sys.exit("stitcher status %d" % status)
cv2.imwrite(out, pano)
PY
else
  echo "opencv: python3-opencv is not installed" | tee -a "$report"
fi

# Every output read back by the checkers.
for f in "$work"/vox/* "$work"/hugin/panorama.tif "$work"/opencv.jpg; do
  [ -f "$f" ] || continue
  echo "== $f" >>"$report"
  if have exiftool; then
    exiftool -j -G1 -a -n -ImageWidth -ImageHeight -Software -GPSImgDirection -XMP-GPano:all "$f" >>"$report" 2>&1 || echo "exiftool failed on $f" | tee -a "$report"
  fi
  case $f in *.tif | *.tiff)
    if have tiffinfo; then
      tiffinfo "$f" 2>&1 | grep -E 'Image Width|Bits/Sample|Compression|PageName|Page Number' >>"$report" || echo "tiffinfo failed on $f" | tee -a "$report"
    fi ;;
  esac
done
echo "report: $report"
