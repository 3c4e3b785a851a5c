// voxlane: the talk console. Loads the component like an application does, binds it to the
// simulated platform and shows every listener callback as it happens.
#include "cli/Cli.h"

int main(int argc, char** argv) { return Console::ConsoleMain(argc, argv); }
