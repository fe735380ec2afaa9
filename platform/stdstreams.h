#pragma once
// The standard streams of a program that shows a window.

namespace vorlo {

// Makes standard output and error reach the console the program was started
// from, for --help and --version. A Windows program with a window has no
// console of its own and gets no standard streams from a console that starts
// it, so it attaches to its parent's (streams already redirected to a file or
// a pipe are left alone). Nothing to do on Linux.
void UseStartingConsole();

} // namespace vorlo
