// What each script command does to the running program. Each returns false
// when it failed, with why in error; input returns once the UI thread has
// handled it, so a script is deterministic.
#pragma once

#include <string>

#include "process/program_end.h"
#include "script/input_door.h"
#include "script/script_runner.h"

namespace launcher {

// Until the UI thread has taken everything posted so far, the main window
// has gone, the program ends or timeoutMs passes (the input door's wait).
UiWait AwaitUi(int timeoutMs, const ProgramEnd& end);
// "2.5 s".
std::string Seconds(int milliseconds);

bool PressKey(int code, const ScriptLimits& limits, const ProgramEnd& end, std::string* error);
bool ClickAt(int x, int y, const ScriptLimits& limits, const ProgramEnd& end, std::string* error);
// Until count more pictures are drawn; fails once limits.framesStallMs
// passes without a new one.
bool AwaitFrames(int count, const ScriptLimits& limits, const ProgramEnd& end, std::string* error);
bool CloseWindow(const ScriptLimits& limits, const ProgramEnd& end, std::string* error);
bool TakeScreenshot(const std::string& path, const ProgramEnd& end, std::string* error);
// Ending the program cuts a sleep short, and fails it.
bool SleepFor(int ms, const ProgramEnd& end, std::string* error);
// The current figures line to standard output.
bool WriteFigures(const ScriptLimits& limits, const ProgramEnd& end, std::string* error);
// The latency probe, its line to standard output even when it failed.
bool ProbeLatency(int flashes, const ScriptLimits& limits, const ProgramEnd& end,
                  std::string* error);
// The picture line of the next frame measured (within a moment), or of the
// latest when capture is stopped, to standard output.
bool WritePicture(const ScriptLimits& limits, const ProgramEnd& end, std::string* error);
// sweep N and cycles N (script/mode_sweep.h) through the script's own input.
bool SweepModes(int frames, const ScriptLimits& limits, const ProgramEnd& end, std::string* error);
bool CycleCapture(int count, const ScriptLimits& limits, const ProgramEnd& end, std::string* error);

}  // namespace launcher
