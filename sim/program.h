#pragma once
// The vorlo-player-sim program: start, run, stop and generate.
//
//   vorlo-player-sim start [FAULT FLAGS] [--exit-command LINE]... [--write-port-settings] --registry FILE IMAGE RUN
//   vorlo-player-sim run   (the same, in the foreground until SIGTERM or SIGINT)
//   vorlo-player-sim stop RUN
//   vorlo-player-sim generate N IMAGE      (also --generate N IMAGE)
//   vorlo-player-sim generate --catalog mixed|split IMAGE   (the catalogue's test images)
//
// start copies IMAGE to RUN/root, creates the console and USB ptys, registers
// the USB link in FILE (which must be named HKEY_LOCAL_MACHINE.reg), and
// prints "console=PATH" and "usb=PATH" once the player is ready. The daemon
// keeps RUN/sim.pid, RUN/sim.log, RUN/ports ("console=..." and "usb=...") and
// RUN/registry (the registry file, for stop).

#include <QByteArray>
#include <QString>

namespace vorlo::sim {

int SimMain(int argc, char** argv);

// The registry key under HKEY_LOCAL_MACHINE that stands for the simulated USB device.
QString SimDeviceKey();

} // namespace vorlo::sim
