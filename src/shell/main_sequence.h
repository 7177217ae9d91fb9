// The program's entry point: the Windows test with its warning, then the three phases.
#pragma once

// INT 2Fh AX=160Ah: Windows 4 or later answers AX = 0 and BH >= 4.
bool RunningUnderWindows();

// The whole program; returns when it ends with exit code 0 (it may also end the process
// itself through platform::ExitProcess or a run-time error).
void MainSequence();
