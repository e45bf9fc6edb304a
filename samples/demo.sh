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
# Each page takes 3.5 s to print, longer than the monitor's 3 s refresh, so
# the monitor's window is seen while a page prints.
"$BUILD/host/printer/vmk-printer" --machine "$MACHINE" -o "$OUT" --jobs 3 --page-time 3500 &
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
# The monitor's window as it is now: its state line and its job lines.
monitor_window() {
  "$UI" --machine "$MACHINE" --program VMK731L_PSM show "VMK731L Printer状态监视" | awk '
    /^control / { t = $0; sub(/.* text="/, "", t); sub(/" visible=.*/, "", t); gsub(/\\r\\n/, " ", t); x[$2] = t }
    END { print "  " x[1402] ": " x[1403]
          print "  " x[1413] " " x[1414] "  " x[1416] " " x[1417] "  " x[1418] " " x[1419] "  " x[1420] " " x[1421] "  " x[1422] " " x[1423] }' || true
}
# Shows the window once its state line starts with STATE (up to 20 s; the
# window refreshes every 3 s), or as it is then, saying so.
show_monitor_when() {
  label=$1 state=$2 i=0 seen=
  while [ $i -lt 100 ]; do
    seen=$(monitor_window)
    case "$seen" in "  $state"*) break ;; esac
    sleep 0.2
    i=$((i + 1))
  done
  [ $i -lt 100 ] || label="$label; not seen within 20 s, as it is"
  echo "status monitor ($label):"
  echo "$seen"
}
show_monitor_when "after its first refresh" 就绪
PRINT="$BUILD/host/print/vmk-print"
"$PRINT" --machine "$MACHINE" --color "$HERE/colour-page.png" &
PAGE=$!
trap 'kill $PRINTER $PSM $PAGE 2>/dev/null || true' EXIT
show_monitor_when "while the colour page prints" 正在打印
wait $PAGE
PAGE=
trap 'kill $PRINTER $PSM 2>/dev/null || true' EXIT
show_monitor_when "after the colour page" 就绪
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
