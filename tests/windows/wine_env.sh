# Sourced: Wine for the tests of the Windows build in folder $1 (its own
# 32-bit prefix there, made on first use; no debug output; no display, so a
# message box returns at once).
export WINEPREFIX="$(cd "$1" && pwd)/wine-prefix" WINEARCH=win32 WINEDEBUG=-all
# No sound drivers: the wave output fails at once, without their messages.
export WINEDLLOVERRIDES="winealsa.drv,winepulse.drv,wineoss.drv=d"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
