#!/bin/sh
# make demo: a fresh machine, the printer on its USB port, the status monitor
# watching it, both sample pages printed through VMK731L_DRV; says where the
# printed pages and streams are.
set -e
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "$BUILD" && pwd)
MACHINE="$BUILD/demo-machine"
OUT="$BUILD/demo-printed"
rm -rf "$MACHINE" "$OUT"
"$BUILD/host/machine/vmk-machine" init "$MACHINE" --deliverables "$BUILD/deliverables" >/dev/null
"$BUILD/host/printer/vmk-printer" --machine "$MACHINE" -o "$OUT" --jobs 3 &
PRINTER=$!
PSM=
trap 'kill $PRINTER $PSM 2>/dev/null || true' EXIT
for i in $(seq 50); do [ -S "$MACHINE/devices/usb/vmk731l.sock" ] && break; sleep 0.1; done
# The status monitor on the same USB printer; vmk-ui shows its window.
UI="$BUILD/host/ui/vmk-ui"
VMK731L_MACHINE="$MACHINE" "$BUILD/monitor/VMK731L_PSM" >/dev/null 2>&1 &
PSM=$!
trap 'kill $PRINTER $PSM 2>/dev/null || true' EXIT
"$UI" --machine "$MACHINE" --program VMK731L_PSM --timeout 10000 wait >/dev/null || true
# Plug and Play finishes the install: the vendor setup entry asks where the
# print log goes (C:\PrintLog, answered with vmk-ui), records it, makes the
# printer the default and starts the monitor (the one running stays alone).
mkdir -p "$MACHINE/drive_c/PrintLog"
printf '%s\n' 'folder C:\PrintLog' >"$MACHINE/ui/commdlg-script"
"$BUILD/host/machine/vmk-machine" pnp "$MACHINE" >/dev/null &
PNP=$!
trap 'kill $PRINTER $PSM $PNP 2>/dev/null || true' EXIT
VND="$UI --machine $MACHINE --program VMK731L_VND_6"
$VND --timeout 10000 wait >/dev/null
$VND click 设置打印日志保存路径 浏览 >/dev/null
$VND click 设置打印日志保存路径 确定 >/dev/null
wait $PNP
PNP=
show_monitor() {
  echo "status monitor ($1):"
  "$UI" --machine "$MACHINE" --program VMK731L_PSM show "VMK731L Printer状态监视" | awk '
    /^control / { t = $0; sub(/.* text="/, "", t); sub(/" visible=.*/, "", t); gsub(/\\r\\n/, " ", t); x[$2] = t }
    END { print "  " x[1402] ": " x[1403]
          print "  " x[1413] " " x[1414] "  " x[1416] " " x[1417] "  " x[1418] " " x[1419] "  " x[1420] " " x[1421] "  " x[1422] " " x[1423] }' || true
}
show_monitor "before printing"
PRINT="$BUILD/host/print/vmk-print"
"$PRINT" --machine "$MACHINE" --color "$HERE/colour-page.png"
show_monitor "after the colour page"
"$PRINT" --machine "$MACHINE" --mono "$HERE/mono-page.png"
"$PRINT" --machine "$MACHINE" --mono --watermark "VMK731L Demo" "$HERE/mono-page.png"
"$PRINT" --machine "$MACHINE" -q --color "$HERE/colour-page.png" -o "$OUT/colour-page.job"
"$PRINT" --machine "$MACHINE" -q --mono "$HERE/mono-page.png" -o "$OUT/mono-page.job"
"$UI" --machine "$MACHINE" --program VMK731L_PSM menu 退出 >/dev/null || kill $PSM 2>/dev/null || true
wait $PSM 2>/dev/null || true
wait $PRINTER || true
trap - EXIT
echo
echo "printed pages:  $(ls "$OUT"/job-*/page-*.png | tr '\n' ' ')"
echo "job streams:    $OUT/colour-page.job $OUT/mono-page.job (list them with vmk-jobdump)"
echo "watermark page: $OUT/job-0003/page-0001.png (the mono page with a visible watermark)"
echo "spooled jobs:   $MACHINE/spool/jobs/"
echo
echo "print log (vmk-printlog show):"
"$BUILD/host/printlog/vmk-printlog" --machine "$MACHINE" show
