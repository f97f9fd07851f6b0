// The csi_app entry point: hands the command line to the launcher.
#include "launcher.h"

int main(int argc, char** argv) { return launcher::RunLauncher(argc, argv); }
