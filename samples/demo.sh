#!/bin/sh
# make demo: a fresh machine, the printer on its USB port, both sample pages
# printed through VMK731L_DRV; says where the printed pages and streams are.
set -e
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "$BUILD" && pwd)
MACHINE="$BUILD/demo-machine"
OUT="$BUILD/demo-printed"
rm -rf "$MACHINE" "$OUT"
"$BUILD/host/machine/vmk-machine" init "$MACHINE" --deliverables "$BUILD/deliverables" >/dev/null
"$BUILD/host/printer/vmk-printer" --machine "$MACHINE" --usb USB001 -o "$OUT" --jobs 2 &
PRINTER=$!
trap 'kill $PRINTER 2>/dev/null || true' EXIT
for i in $(seq 50); do [ -S "$MACHINE/devices/usb/USB001.sock" ] && break; sleep 0.1; done
PRINT="$BUILD/host/print/vmk-print"
"$PRINT" --machine "$MACHINE" --color "$HERE/colour-page.png"
"$PRINT" --machine "$MACHINE" --mono "$HERE/mono-page.png"
"$PRINT" --machine "$MACHINE" --color "$HERE/colour-page.png" -o "$OUT/colour-page.job" >/dev/null
"$PRINT" --machine "$MACHINE" --mono "$HERE/mono-page.png" -o "$OUT/mono-page.job" >/dev/null
wait $PRINTER || true
trap - EXIT
echo
echo "printed pages:  $(ls "$OUT"/job-*/page-*.png | tr '\n' ' ')"
echo "job streams:    $OUT/colour-page.job $OUT/mono-page.job (list them with vmk-jobdump)"
echo "spooled jobs:   $MACHINE/spool/jobs/"
