// Compiled by the wall tests with the tool's include path and the one header
// named by WALL_PROBE_HEADER: it compiles exactly when the tool could include it.
#include WALL_PROBE_HEADER
