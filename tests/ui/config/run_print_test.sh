#!/usr/bin/env bash
# Prints the register window through a private CUPS server with a cups-pdf queue as the default
# printer, then checks that the PDF's page shows the window. Also checks the message shown when
# no printer is reachable. Usage: run_print_test.sh PRINT_WINDOW_PROGRAM
# Exit 0 pass, 1 fail, 77 skipped (reason printed).
set -u
program=$1
export QT_QPA_PLATFORM=offscreen

skip() { echo "SKIP: $*"; exit 77; }
fail() {
    echo "FAIL: $*"
    if [ -n "${work:-}" ] && [ -f "$work/log/error_log" ]; then
        echo "--- cupsd error_log (last lines) ---"
        grep -E '^[EW] |Job [0-9]+\] (Started|PID)' "$work/log/error_log" | tail -n 40
    fi
    exit 1
}

[ -x "$program" ] || fail "no program $program"

# The no-printer case needs nothing but a socket nobody serves.
CUPS_SERVER=/nonexistent/qts-no-cups.sock "$program" --expect-no-printer ||
    fail "without a printer the window did not say so"
echo "no printer: message shown"

[ "$(id -u)" -eq 0 ] || skip "the cups-pdf backend runs only under a cupsd started as root"
for tool in cupsd lpadmin lpstat pdftoppm; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (packages cups, poppler-utils)"
done
[ -x /usr/lib/cups/backend/cups-pdf ] || skip "the cups-pdf backend is not installed (printer-driver-cups-pdf)"
ppd=""
for candidate in /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd /usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd \
    /usr/share/ppd/cups-pdf/CUPS-PDF.ppd; do
    if [ -f "$candidate" ]; then ppd=$candidate; break; fi
done
[ -n "$ppd" ] || skip "no cups-pdf PPD under /usr/share/ppd/cups-pdf"
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3) || skip "python3 is needed to inspect the page"

work=$(mktemp -d /tmp/qts-print.XXXXXX)
chmod 755 "$work" # the filters run as lp and must reach the temp folder
mkdir -p "$work"/{conf,spool,log,cache,state,tmp}
chmod 1777 "$work/tmp"
doc="qtsprint_$$_$RANDOM"
cupsd_pid=""
cleanup() {
    if [ -n "$cupsd_pid" ]; then
        kill "$cupsd_pid" 2>/dev/null
        wait "$cupsd_pid" 2>/dev/null
    fi
    for f in "${produced[@]:-}"; do [ -n "$f" ] && rm -f "$f"; done
    rm -rf "$work"
}
produced=()
trap cleanup EXIT

cat >"$work/conf/cupsd.conf" <<CONF
Listen $work/cups.sock
LogLevel debug
Browsing No
WebInterface No
MaxJobs 10
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
CONF
cat >"$work/conf/cups-files.conf" <<CONF
ServerRoot $work/conf
RequestRoot $work/spool
TempDir $work/tmp
CacheDir $work/cache
StateDir $work/state
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
CONF

cupsd -f -c "$work/conf/cupsd.conf" -s "$work/conf/cups-files.conf" >"$work/log/cupsd.out" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER="$work/cups.sock"
up=""
for _ in $(seq 1 100); do
    if lpstat -r 2>/dev/null | grep -q "is running"; then up=1; break; fi
    kill -0 "$cupsd_pid" 2>/dev/null || break
    sleep 0.2
done
[ -n "$up" ] || { cat "$work/log/cupsd.out"; skip "cupsd did not start in this environment"; }

lpadmin -p QtsPDF -E -v cups-pdf:/ -P "$ppd" 2>/dev/null || fail "lpadmin could not add the cups-pdf queue"
lpadmin -d QtsPDF || fail "lpadmin could not make the queue the default"

out=$("$program" "$doc") || fail "printing reported a problem: $out"
echo "$out"
read -r _ win_w win_h _ dpi <<<"$(grep '^window' <<<"$out")"

# Where cups-pdf writes: the job owner's ~/PDF, or its anonymous folder.
owner_home=$(getent passwd "$(id -un)" | cut -d: -f6)
dirs=("$owner_home/PDF" "${HOME:-/root}/PDF" /var/spool/cups-pdf/ANONYMOUS)
pdf=""
for _ in $(seq 1 300); do
    for d in "${dirs[@]}"; do
        [ -d "$d" ] || continue
        found=$(find "$d" -maxdepth 1 -name "*${doc}*.pdf" -size +0 2>/dev/null | head -n 1)
        if [ -n "$found" ]; then pdf=$found; break 2; fi
    done
    if grep -q "Job stopped due to filter errors" "$work/log/error_log" 2>/dev/null; then
        fail "the print job stopped with a filter error"
    fi
    sleep 0.2
done
[ -n "$pdf" ] || fail "no PDF named after $doc appeared in ${dirs[*]}"
produced+=("$pdf")
# cups-pdf may still be writing: wait until the file stops growing.
last=-1
for _ in $(seq 1 50); do
    size=$(stat -c %s "$pdf")
    [ "$size" = "$last" ] && break
    last=$size
    sleep 0.2
done
echo "PDF: $pdf ($size bytes)"
# QTS_PRINT_KEEP=FOLDER keeps a copy of the printed PDF for a look.
if [ -n "${QTS_PRINT_KEEP:-}" ]; then cp "$pdf" "$QTS_PRINT_KEEP/"; fi

pdftoppm -r 72 -gray -singlefile "$pdf" "$work/page" || fail "pdftoppm could not read $pdf"
"$python" - "$work/page.pgm" "$win_w" "$win_h" <<'PY' || fail "the page does not show the window upright"
import sys
path, win_w, win_h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, 'rb').read()
# Binary PGM: P5, width, height, maxval, then one byte per pixel.
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace():
        pos += 1
    if data[pos:pos + 1] == b'#':
        pos = data.index(b'\n', pos) + 1
        continue
    end = pos
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[pos:end])
    pos = end
pos += 1
assert fields[0] == b'P5', fields[0]
w, h = int(fields[1]), int(fields[2])
pixels = data[pos:pos + w * h]
dark = [(i % w, i // w) for i, v in enumerate(pixels) if v < 160]
if not dark:
    print("page is blank")
    sys.exit(1)
# The header (caption and date, two lines of small text) comes first, a blank band below it,
# then the window.
inked_rows = sorted({y for _, y in dark})
header_end = inked_rows[0]
for y in inked_rows[1:]:
    if y - header_end > 6:
        break
    header_end = y
header_height = header_end - inked_rows[0] + 1
ok_header = 14 <= header_height <= 40 and header_end < inked_rows[-1]
dark = [p for p in dark if p[1] > header_end]
if not dark:
    print("nothing below the header")
    sys.exit(1)
xs = [p[0] for p in dark]
ys = [p[1] for p in dark]
bw, bh = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
fraction = len(dark) / (bw * bh)
ratio = bw / bh
want = win_w / win_h
print(f"page {w}x{h}, drawing {bw}x{bh} at {min(xs)},{min(ys)}, dark {fraction:.3f}, "
      f"aspect {ratio:.3f} (window {want:.3f})")
# The window image: the size of a window (not a dot), upright in its own shape (not turned on
# its side) on a page of the same orientation, text and frames but not a solid block.
ok_size = bw > w * 0.3 or bh > h * 0.3
ok_shape = abs(ratio - want) / want < 0.15
ok_page = (w > h) == (win_w > win_h)
ok_ink = 0.005 < fraction < 0.6
print(f"header {header_height} rows {ok_header}, size {ok_size}, upright {ok_shape}, "
      f"page orientation {ok_page}, ink {ok_ink}")
sys.exit(0 if ok_header and ok_size and ok_shape and ok_page and ok_ink else 1)
PY
echo "printed page shows the window upright under its caption and date"
exit 0
